#include "app/command_line.h"

#include <string_view>
#include <utility>

#include "base/exit.h"
#include "base/text.h"

namespace tessary {
namespace {

// Where the pieces of the single-parameter form lie in the parameter: [begin, end) byte ranges, up
// to (not including) the terminator. The pieces are those of SplitToList: after a leading "%20" is
// dropped, at every "%20"; without any, at every blank of the trimmed text.
std::vector<std::pair<size_t, size_t>> PieceRanges(std::string_view all) {
  std::string_view separator = " ";
  size_t begin = 0, end = all.size();
  if (all.find("%20") != std::string_view::npos) {
    separator = "%20";
    if (all.substr(0, 3) == "%20") begin = 3;
  } else {
    const std::string_view blanks = " \t\r\n\v\f";
    begin = std::min(all.find_first_not_of(blanks), all.size());
    end = begin == all.size() ? begin : all.find_last_not_of(blanks) + 1;
  }
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t pos = begin;;) {
    size_t hit = all.substr(0, end).find(separator, pos);
    if (hit == std::string_view::npos) hit = end;
    const std::string_view piece = all.substr(pos, hit - pos);
    if (piece == "end" || piece == "end/") break;
    ranges.emplace_back(pos, hit);
    // A trailing separator adds no empty piece; an empty text is one empty piece.
    if (hit == end || hit + separator.size() == end) break;
    pos = hit + separator.size();
  }
  return ranges;
}

}  // namespace

void CaptureSlots(const std::vector<std::string>& args, ParameterSlots& slots) {
  slots = {};
  if (args.size() <= 1) return;
  if (args.size() >= 3) {
    for (size_t i = 0; i < slots.size() && i < args.size(); ++i) slots[i] = args[i];
    return;
  }
  // One parameter carries everything.
  const std::string& all = args[1];
  slots[0] = args[0];
  int slot = 1;
  for (const auto& [begin, end] : PieceRanges(all)) {
    if (slot >= kSlotCount) {
      throw SessionError("Too many parameters on the command line: more than " +
                         std::to_string(kSlotCount - 1) + " pieces before \"end\"");
    }
    slots[slot++] = all.substr(begin, end - begin);
  }
}

std::string MaskedParameter(const std::vector<std::string>& args, size_t index, int slot) {
  const std::string& parameter = args[index];
  if (args.size() >= 3) return index == static_cast<size_t>(slot) && !parameter.empty() ? "*****" : parameter;
  if (index != 1) return parameter;
  const auto ranges = PieceRanges(parameter);
  if (slot < 1 || static_cast<size_t>(slot) > ranges.size()) return parameter;
  const auto [begin, end] = ranges[static_cast<size_t>(slot) - 1];
  if (begin == end) return parameter;
  return parameter.substr(0, begin) + "*****" + parameter.substr(end);
}

}  // namespace tessary
