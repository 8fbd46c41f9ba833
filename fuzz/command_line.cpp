// The command line as the web page hands it over: the bytes are one parameter (the single-parameter
// form) and, split at line feeds, several parameters. Only a SessionError may come out.
#include "app/command_line.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/exit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> several = {"/opt/tessary/tessary-agent"};
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    several.push_back(text.substr(start, end - start));
  }
  several.push_back(text.substr(start));
  for (const auto& args : {std::vector<std::string>{several[0], text}, several}) {
    ParameterSlots slots;
    try {
      CaptureSlots(args, slots);
    } catch (const SessionError&) {
    }
    if (args.size() >= 2 && slots[0] != args[0]) __builtin_trap();
  }
  return 0;
}
