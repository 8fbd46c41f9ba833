/*
 * Marks only the whole 2 MiB-aligned pages inside a buffer for huge pages; e.g. 0x1FF000 with 3
 * MiB advises just 0x200000 to 0x400000.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace tessary {

void AdviseLargeBuffer(void* data, size_t size) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace tessary
