/*
 * Converts gateway records to and from the text the control interface sends. FormatJournal writes
 * each entry as "key<TAB>value" lines, every value passed through EscapeRecordValue, with a blank
 * line after each entry. ParseJournal reads that back, and ParseRecordLines splits other lists
 * into lines of fields. In both, SplitTabs splits a line at raw tabs and then unescapes each
 * piece. One table maps fault kinds to names in both directions.
 */
#include "records.h"

#include <charconv>
#include <utility>

namespace tessary::gateway {
namespace {

// Both lookup functions walk this table; the names are string literals, so data() ends in a
// terminator.
constexpr std::pair<std::string_view, Fault::Kind> kFaultKinds[] = {
    {"empty", Fault::Kind::kEmpty},       {"status", Fault::Kind::kStatus},   {"drop", Fault::Kind::kDrop},
    {"truncate", Fault::Kind::kTruncate}, {"corrupt", Fault::Kind::kCorrupt}, {"delay", Fault::Kind::kDelay},
    {"reply", Fault::Kind::kReply}};

// Example: "a\tb\t" gives "a", "b", ""; a line with no tab gives one part, so parts[0] always
// exists.
std::vector<std::string> SplitTabs(std::string_view line) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    parts.push_back(
        UnescapeRecordValue(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

// The from_chars result is ignored: text that does not parse leaves 0, and "12x" gives 12.
template <typename Number>
Number ToNumber(const std::string& text) {
  Number value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::optional<Fault::Kind> FaultKindFromName(std::string_view name) {
  for (const auto& [n, k] : kFaultKinds) {
    if (n == name) return k;
  }
  return std::nullopt;
}

const char* FaultKindName(Fault::Kind kind) {
  for (const auto& [n, k] : kFaultKinds) {
    if (k == kind) return n.data();
  }
  // Returned for a kind that is not in the table.
  return "?";
}

std::string FormatJournal(const std::vector<JournalEntry>& entries) {
  std::string out;
  auto line = [&](std::string_view key, std::string_view value) {
    out += key;
    out += '\t';
    out += EscapeRecordValue(value);
    out += '\n';
  };
  for (const auto& e : entries) {
    line("seq", std::to_string(e.seq));
    line("time", e.time);
    line("transport", e.transport);
    line("tls", e.tls);
    line("connection", e.connection);
    line("method", e.method);
    line("target", e.target);
    line("content_type", e.content_type);
    line("command", e.command);
    for (const auto& [n, v] : e.fields) {
      // A field line carries two values, name and value; fields keep their order, and repeated
      // names are all written.
      out += "field\t" + EscapeRecordValue(n) + "\t" + EscapeRecordValue(v) + "\n";
    }
    line("body", e.body);
    line("body_size", std::to_string(e.body_size));
    line("status", std::to_string(e.status));
    line("reply_size", std::to_string(e.reply_size));
    line("reply", e.reply);
    line("fault", e.fault);
    line("note", e.note);
    out += '\n';
  }
  return out;
}

// An entry ends at a blank line or at the end of the text; a run of blank lines creates no empty
// entries.
std::vector<JournalEntry> ParseJournal(std::string_view text) {
  std::vector<JournalEntry> entries;
  JournalEntry current;
  bool open = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    start = nl + 1;
    if (line.empty()) {
      if (open) entries.push_back(std::move(current));
      current = JournalEntry{};
      open = false;
      continue;
    }
    const std::vector<std::string> parts = SplitTabs(line);
    // Unknown keys are ignored, but they still open an entry, whose other fields keep their
    // defaults.
    const std::string& key = parts[0];
    const std::string value = parts.size() > 1 ? parts[1] : "";
    open = true;
    if (key == "seq")
      current.seq = ToNumber<uint64_t>(value);
    else if (key == "time")
      current.time = value;
    else if (key == "transport")
      current.transport = value;
    else if (key == "tls")
      current.tls = value;
    else if (key == "connection")
      current.connection = value;
    else if (key == "method")
      current.method = value;
    else if (key == "target")
      current.target = value;
    else if (key == "content_type")
      current.content_type = value;
    else if (key == "command")
      current.command = value;
    else if (key == "field")
      current.fields.emplace_back(value, parts.size() > 2 ? parts[2] : "");
    else if (key == "body")
      current.body = value;
    else if (key == "body_size")
      current.body_size = ToNumber<uint64_t>(value);
    else if (key == "status")
      current.status = ToNumber<int>(value);
    else if (key == "reply_size")
      current.reply_size = ToNumber<uint64_t>(value);
    else if (key == "reply")
      current.reply = value;
    else if (key == "fault")
      current.fault = value;
    else if (key == "note")
      current.note = value;
  }
  // Text without a final blank line still yields its last entry.
  if (open) entries.push_back(std::move(current));
  return entries;
}

// Blank lines are skipped: "a\tb\n\nc" gives [["a","b"],["c"]].
std::vector<std::vector<std::string>> ParseRecordLines(std::string_view text) {
  std::vector<std::vector<std::string>> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    if (nl > start) lines.push_back(SplitTabs(text.substr(start, nl - start)));
    start = nl + 1;
  }
  return lines;
}

}  // namespace tessary::gateway
