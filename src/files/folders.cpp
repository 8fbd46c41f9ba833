#include "files/folders.h"

#include "base/paths.h"
#include "settings/services.h"

namespace tessary {

void CreateFolderPath(Services& services, const std::string& path) {
  if (path.find_first_of("*?\"<>|") != std::string::npos) {
    GiveUp(services, "De map \"" + path +
                         "\" kan niet worden aangemaakt omdat er tekens in de naam staan die in Windows niet "
                         "zijn toegestaan. (In map en bestandsnaam niet toegestane tekens: \\/:*?\"<>|)");
  }
  std::string folder = path;
  if (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  // Nothing (the root, once its separator is gone) counts as existing. A drive such as "C:" means
  // nothing on this file system, so a short name like "/q" or "q" is a folder like any other.
  if (folder.empty()) return;
  Files& files = services.files();
  const std::string fs_path = ToFsPath(folder);
  if (files.IsDirectory(fs_path)) return;
  CreateFolderPath(services, ParentFolder(folder) + "/");
  std::error_code ignored;  // a later open of a file in it reports the failure
  files.CreateDirectory(fs_path, ignored);
}

}  // namespace tessary
