#pragma once
// Memory advice for the large buffers of block transfers.
#include <cstddef>

namespace tessary {

// Asks the system to back the buffer with large pages where it can, so that filling megabytes of
// fresh memory costs a few page faults instead of thousands. Only advice: nothing fails.
void AdviseLargeBuffer(void* data, size_t size);

}  // namespace tessary
