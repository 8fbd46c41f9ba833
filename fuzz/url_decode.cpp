// The percent-escaped names of the command line. Only a SessionError (a cut-off escape) may come out.
#include "app/url_decode.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/exit.h"
#include "fuzz_agent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::string decoded = UrlDecode(FuzzAgent(), text);
    // Every escape and every "+" shrinks or keeps the text; Latin-1 widening at most doubles it.
    if (decoded.size() > 2 * text.size()) __builtin_trap();
  } catch (const SessionError&) {
  }
  return 0;
}
