// The reply of the old servers' whole-file download: a zlib stream of UTF-16LE text, as the server
// sends it. Anything may come back; inflating and decoding must neither crash nor make more than
// three bytes of text per UTF-16 unit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  const std::string reply(reinterpret_cast<const char*>(data), size);
  std::string utf16;
  if (ZlibInflate(reply, utf16, size_t{1} << 24)) {
    const std::string text = Utf16LeToUtf8(utf16);
    if (text.size() > (utf16.size() / 2 + 1) * 3) __builtin_trap();
  }
  const std::string direct = Utf16LeToUtf8(reply);
  if (direct.size() > (reply.size() / 2 + 1) * 3) __builtin_trap();
  return 0;
}
