#include "settings/log.h"

#include <cstdio>

#include "app/agent.h"
#include "files/paths.h"

namespace tessary {

std::string Log::TimeStamp() {
  LocalTime t = agent_.clock().LocalNow();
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
  for (const auto& secret : secrets_) text = ReplaceAll(text, secret, "*****");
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
    if (attempt == 2 || attempt == 4) agent_.clock().Sleep(std::chrono::milliseconds(500));
    std::error_code ec;
    auto file = agent_.files().Open(fs_path, attempt % 2 == 0 ? OpenMode::kAppend : OpenMode::kWrite, ec);
    if (file && file->Write(bytes.data(), static_cast<int64_t>(bytes.size()), ec)) return;
  }
}

void Log::LogLine(const std::string& message) {
  std::string path = agent_.settings.ReadSetting("Debuglog");
  if (path.empty()) return;
  const std::string line = TimeStamp() + Mask(message);
  path = ReplaceAll(CollapseDoubleBackslashes(path), "$", "_");
  std::string folder = ParentFolder(path);
  // While the program gives up, the folder may be the very cause: write only where it already exists.
  if (!folder.empty() && !fatal_exit_) CreateFolderPath(agent_, folder);
  WriteLine(path, line);
}

void Log::LogDebug(const std::string& message) {
  LogLine("Debug: " + message);
  if (agent_.settings.ReadSetting("Debug") == "yes") agent_.ui().MessageBox(Mask(message));
}

void Log::LogDebugExtended(const std::string& message) {
  if (agent_.settings.ReadSetting("DebugExtended") == "yes") LogLine("DebugExtended: " + message);
}

bool Log::IsProfiling() { return agent_.settings.ReadSetting("Profile") == "yes"; }

void Log::LogProfile(const std::string& message) {
  if (!IsProfiling()) return;
  const std::string path = agent_.settings.ReadSetting("Profilelog");
  if (path.empty()) return;
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.3f sec", agent_.clock().CounterSeconds());
  std::string text = seconds;
  for (char& c : text) {
    if (c == '.') c = agent_.number_format().decimal;
  }
  WriteLine(path, TimeStamp() + text + " - " + Mask(message));
}

void CreateFolderPath(Agent& agent, const std::string& path) {
  if (path.find_first_of("*?\"<>|") != std::string::npos) {
    GiveUp(agent, "De map \"" + path +
                      "\" kan niet worden aangemaakt omdat er tekens in de naam staan die in Windows niet "
                      "zijn toegestaan. (In map en bestandsnaam niet toegestane tekens: \\/:*?\"<>|)");
  }
  std::string folder = path;
  if (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  // Nothing, a root or a drive counts as existing.
  if (folder.size() <= 2) return;
  Files& files = agent.files();
  const std::string fs_path = ToFsPath(folder);
  if (files.IsDirectory(fs_path)) return;
  CreateFolderPath(agent, ParentFolder(folder) + "/");
  std::error_code ignored;  // a later open of a file in it reports the failure
  files.CreateDirectory(fs_path, ignored);
}

}  // namespace tessary
