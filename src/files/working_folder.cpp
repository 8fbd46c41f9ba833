#include "files/working_folder.h"

#include <algorithm>

#include "base/paths.h"
#include "files/file_io.h"
#include "files/folders.h"
#include "settings/services.h"

namespace tessary {
namespace {

std::string Variable(Services& services, const char* name) {
  return services.env().Get(name).value_or("");
}

// "<base>/tessary/" for `TempDir` when set, else for `environment_folder`.
std::string FolderUnderTempDirOr(Services& services, const std::string& environment_folder) {
  std::string base = services.settings.ReadSetting("TempDir");
  if (base.empty()) base = environment_folder;
  return WorkingFolderUnder(base);
}

[[noreturn]] void MoveFailed(Services& services, const std::string& path, const std::error_code& ec) {
  throw SessionError(services.lang.LangText("De werkmap kon niet worden verplaatst: ",
                                            "The working folder could not be moved: ") +
                     path + " (" + DescribeIoError(ec) + ")");
}

void CopyOneFile(Services& services, const std::string& source, const std::string& target) {
  Files& files = services.files();
  std::error_code ec;
  // Read shared, as a copy does: a program that only reads the file does not stop the move.
  auto in = files.Open(source, OpenMode::kDenyWrite, ec);
  if (!in) MoveFailed(services, source, ec);
  // The older copy wins, even over a read-only file of the same name.
  if (files.IsReadOnly(target) && !files.SetReadOnly(target, false, ec)) MoveFailed(services, target, ec);
  auto out = files.Open(target, OpenMode::kWrite, ec);
  if (!out) MoveFailed(services, target, ec);
  if (!CopyFileContent(*in, *out, ec)) MoveFailed(services, source, ec);
  out.reset();
  if (files.IsReadOnly(source) && !files.SetReadOnly(target, true, ec)) MoveFailed(services, target, ec);
}

// `from` and `to` end with "/".
void CopyTree(Services& services, const std::string& from, const std::string& to) {
  Files& files = services.files();
  std::error_code ec;
  const std::vector<DirEntry> entries = files.List(from, ec);
  if (ec) MoveFailed(services, from, ec);
  for (const DirEntry& entry : entries) {
    const std::string source = from + entry.name;
    const std::string target = to + entry.name;
    if (!entry.is_directory) {
      CopyOneFile(services, source, target);
      continue;
    }
    if (!files.IsDirectory(target) && !files.CreateDirectory(target, ec)) MoveFailed(services, target, ec);
    CopyTree(services, source + "/", target + "/");
  }
}

// `folder` ends with "/". Read-only files go too.
void RemoveTree(Services& services, const std::string& folder) {
  Files& files = services.files();
  std::error_code ec;
  const std::vector<DirEntry> entries = files.List(folder, ec);
  if (ec) MoveFailed(services, folder, ec);
  for (const DirEntry& entry : entries) {
    const std::string path = folder + entry.name;
    if (entry.is_directory) {
      RemoveTree(services, path + "/");
      continue;
    }
    if (files.IsReadOnly(path) && !files.SetReadOnly(path, false, ec)) MoveFailed(services, path, ec);
    if (!files.Remove(path, ec)) MoveFailed(services, path, ec);
  }
  const std::string self = folder.substr(0, folder.size() - 1);
  if (!files.Remove(self, ec)) MoveFailed(services, self, ec);
}

// `inner` lies below `outer` (both canonical).
bool IsBelow(const std::string& outer, const std::string& inner) {
  return !outer.empty() && inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         (outer.back() == '/' || inner[outer.size()] == '/');
}

}  // namespace

std::string AppDataFolder(Services& services) {
  std::string data_home = Variable(services, "XDG_DATA_HOME");
  if (!data_home.empty()) return data_home;
  const std::string home = Variable(services, "HOME");
  return home.empty() ? std::string() : home + "/.local/share";
}

std::string TmpFolder(Services& services) {
  std::string tmp = Variable(services, "TMPDIR");
  return tmp.empty() ? std::string("/tmp") : tmp;
}

std::string WorkingFolderUnder(const std::string& base) {
  // Also collapses the doubled separator of a base that already ends with one.
  return ToFsPath(base + "\\tessary\\");
}

std::string GetWorkingFolder(Services& services) {
  std::string folder = FolderUnderTempDirOr(services, AppDataFolder(services));
  CreateFolderPath(services, folder);
  // Documents go in here: a folder others may write into (a shared TempDir, say) would let them
  // plant or swap files. One of this user is made private; one of someone else is not used.
  Files& files = services.files();
  std::error_code ec;
  if (files.IsDirectory(folder) && !files.MakeFolderPrivate(folder, ec)) {
    throw SessionError(services.lang.LangText(
        "De werkmap " + folder +
            " kan ook door anderen worden beschreven en is niet van u, dus wordt hij niet gebruikt. Kies met "
            "de "
            "instelling TempDir een map van uzelf.",
        "The working folder " + folder +
            " can be written to by other users and does not belong to you, so it is not used. Choose a "
            "folder of your own with the TempDir setting."));
  }
  return folder;
}

std::string GetOldWorkingFolder(Services& services) {
  return FolderUnderTempDirOr(services, TmpFolder(services));
}

void MoveWorkingFolder(Services& services) {
  if (!services.settings.ReadSetting("TempDir").empty()) return;
  const std::string old_folder = GetOldWorkingFolder(services);
  Files& files = services.files();
  if (!files.IsDirectory(old_folder)) return;
  std::error_code ec;
  const std::vector<DirEntry> entries = files.List(old_folder, ec);
  if (std::none_of(entries.begin(), entries.end(), [](const DirEntry& e) { return !e.is_directory; })) return;
  const std::string new_folder = GetWorkingFolder(services);
  if (old_folder == new_folder) return;
  // One folder under two spellings, or one inside the other, would be copied onto itself and then
  // removed.
  const std::string old_real = files.CanonicalPath(old_folder);
  const std::string new_real = files.CanonicalPath(new_folder);
  if (old_real == new_real || IsBelow(old_real, new_real) || IsBelow(new_real, old_real)) return;
  // The former place lies in a temporary folder that other users share: take nothing from a folder
  // they could have put files in.
  if (!files.IsPrivateFolder(old_folder)) {
    services.log.LogLine("Skip move " + old_folder + ": not private to this user");
    return;
  }
  services.log.LogLine("Start move " + old_folder + " to " + new_folder);
  CopyTree(services, old_folder, new_folder);
  RemoveTree(services, old_folder);
  services.log.LogLine("Finish move " + old_folder + " to " + new_folder);
}

}  // namespace tessary
