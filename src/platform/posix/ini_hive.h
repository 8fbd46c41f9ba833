#pragma once
// A settings hive kept in an INI-style text file that administrators may also edit by hand:
//   [Software\Tessary\Settings]
//   Language=uk
// Section and value names match without regard to letter case, as registry names do; a UTF-8
// byte-order mark is skipped and kept. Writes are atomic (temporary file, fsync, rename) under an
// advisory lock, and the file is private (0600). A file that exists but cannot be read (or holds NUL
// bytes, as UTF-16 does) reads as empty and is never written over: such a write fails.
#include <string>

#include "platform/env.h"
#include "platform/hive.h"

namespace tessary {

class IniHive : public Hive {
 public:
  explicit IniHive(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> Read(std::string_view key, std::string_view name) override;
  bool Write(std::string_view key, std::string_view name, std::string_view value) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// $XDG_CONFIG_HOME/tessary/registry.ini (default ~/.config).
std::string UserHivePath(const Env& env);
// The first folder of $XDG_CONFIG_DIRS (default /etc/xdg) + /tessary/registry.ini.
std::string MachineHivePath(const Env& env);

}  // namespace tessary
