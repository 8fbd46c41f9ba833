#include "app/command_line.h"

#include "base/exit.h"
#include "base/text.h"

namespace tessary {

void CaptureSlots(const std::vector<std::string>& args, ParameterSlots& slots) {
  slots = {};
  if (args.size() <= 1) return;
  if (args.size() >= 3) {
    for (size_t i = 0; i < slots.size() && i < args.size(); ++i) slots[i] = args[i];
    return;
  }
  // One parameter carries everything.
  std::string all = args[1];
  std::vector<std::string> pieces;
  if (all.find("%20") != std::string::npos) {
    if (all.compare(0, 3, "%20") == 0) all.erase(0, 3);
    pieces = SplitToList(all, "%20");
  } else {
    pieces = SplitToList(Trim(all), " ");
  }
  slots[0] = args[0];
  int slot = 1;
  for (const std::string& piece : pieces) {
    if (piece == "end" || piece == "end/") break;
    if (slot >= kSlotCount) {
      throw SessionError("Too many parameters on the command line: more than " +
                         std::to_string(kSlotCount - 1) + " pieces before \"end\"");
    }
    slots[slot++] = piece;
  }
}

}  // namespace tessary
