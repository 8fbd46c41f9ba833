#pragma once
// The settings store: the user's values, the machine's values standing in until the user's settings
// are initialised (`init`), per-server values, and a cache that fixes each value at its first use.
#include <string>
#include <unordered_map>

#include "platform/hive.h"
#include "platform/keyring.h"

namespace tessary {

inline constexpr const char* kSettingsKey = "Software\\Tessary\\Settings";
inline constexpr const char* kDomainsKey = "Software\\Tessary\\Domains\\";
inline constexpr size_t kSettingsCacheLimit = 1000;

class Log;

// Settings kept in the desktop keyring rather than in the settings file when a keyring is there.
bool IsSecretSetting(const std::string& name);

class Settings {
 public:
  // Secret settings go to `keyring` when one is given and reachable, else to the user's file.
  Settings(Hive& user, Hive& machine, Keyring* keyring = nullptr)
      : user_(user), machine_(machine), keyring_(keyring) {}

  // Where a value that could not be stored is reported (the debug log).
  void ReportFailuresTo(Log& log) { log_ = &log; }

  std::string ReadSetting(const std::string& name);
  // False when the user's hive could not store the value (logged); the run goes on with the value.
  bool WriteSetting(const std::string& name, const std::string& value);
  std::string ReadDomainSetting(const std::string& server, const std::string& name);
  bool WriteDomainSetting(const std::string& server, const std::string& name, const std::string& value);
  // The factory defaults, written when a script initialises the user's settings. False when one of
  // them could not be stored.
  bool WriteDefaultSettings();

 private:
  std::string ReadThrough(const std::string& cache_key, const std::string& key, const std::string& name);
  void Remember(const std::string& cache_key, const std::string& value);
  bool Stored(bool written, const std::string& what);

  Hive& user_;
  Hive& machine_;
  Log* log_ = nullptr;
  Keyring* keyring_;
  std::unordered_map<std::string, std::string> cache_;
};

}  // namespace tessary
