#include "settings/log.h"

#include <cstdio>

#include "base/paths.h"
#include "base/text.h"
#include "settings/settings.h"

namespace tessary {
namespace {

// A character that can belong to a key or a password token, as opposed to what separates tokens in
// URLs, forms and log lines ("=", "&", "?", blanks, quotes).
bool IsTokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~' || static_cast<unsigned char>(c) >= 0x80;
}

// Every occurrence of `secret` that stands as a whole token, replaced by "*****": a short key must not
// mask every such letter of every line.
std::string MaskToken(const std::string& text, const std::string& secret) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(secret, pos)) != std::string::npos;) {
    const size_t after = hit + secret.size();
    const bool whole = (hit == 0 || !IsTokenCharacter(text[hit - 1])) &&
                       (after == text.size() || !IsTokenCharacter(text[after]));
    out.append(text, pos, hit - pos);
    if (whole) {
      out += "*****";
      pos = after;
    } else {
      out += text[hit];
      pos = hit + 1;
    }
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

std::string Log::TimeStamp() {
  LocalTime t = clock_.LocalNow();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "[%04d-%02d-%02d %02d:%02d:%02d] ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buffer;
}

void Log::AddSecret(const std::string& secret) {
  if (secret.empty()) return;
  for (const auto& s : secrets_) {
    if (s == secret) return;
  }
  secrets_.push_back(secret);
}

std::string Log::Mask(std::string text) const {
  for (const auto& secret : secrets_) text = MaskToken(text, secret);
  // A session key in a URL query or a form line is masked even before it is known as a secret.
  for (const std::string marker : {"sessionkey=", "sessionkey%3D"}) {
    size_t pos = 0;
    while ((pos = text.find(marker, pos)) != std::string::npos) {
      size_t start = pos + marker.size();
      size_t end = text.find_first_of("& \r\n", start);
      if (end == std::string::npos) end = text.size();
      if (end > start) text.replace(start, end - start, "*****");
      pos = start;
    }
  }
  return text;
}

void Log::WriteLine(const std::string& path, const std::string& line) {
  const std::string fs_path = ToFsPath(path);
  const std::string bytes = line + "\r\n";
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (attempt == 2 || attempt == 4) clock_.Sleep(std::chrono::milliseconds(500));
    std::error_code ec;
    auto file = files_.Open(fs_path, attempt % 2 == 0 ? OpenMode::kAppend : OpenMode::kWrite, ec);
    if (file && file->Write(bytes.data(), static_cast<int64_t>(bytes.size()), ec)) return;
  }
}

void Log::LogLine(const std::string& message) {
  std::string path = settings_.ReadSetting("Debuglog");
  if (path.empty()) return;
  const std::string line = TimeStamp() + Mask(message);
  path = ReplaceAll(CollapseDoubleBackslashes(path), "$", "_");
  std::string folder = ParentFolder(path);
  // While the program gives up, the folder may be the very cause: write only where it already exists.
  if (!folder.empty() && !fatal_exit_) create_folder_path_(folder);
  WriteLine(path, line);
}

void Log::LogDebug(const std::string& message) {
  LogLine("Debug: " + message);
  if (settings_.ReadSetting("Debug") == "yes") ui_.MessageBox(Mask(message));
}

void Log::LogDebugExtended(const std::string& message) {
  if (settings_.ReadSetting("DebugExtended") == "yes") LogLine("DebugExtended: " + message);
}

bool Log::IsProfiling() {
  return settings_.ReadSetting("Profile") == "yes";
}

void Log::LogProfile(const std::string& message) {
  if (!IsProfiling()) return;
  const std::string path = settings_.ReadSetting("Profilelog");
  if (path.empty()) return;
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.3f sec", clock_.CounterSeconds());
  std::string text = seconds;
  for (char& c : text) {
    if (c == '.') c = number_format_.decimal;
  }
  WriteLine(path, TimeStamp() + text + " - " + Mask(message));
}

}  // namespace tessary
