#include "settings/settings.h"

#include "base/exit.h"
#include "settings/log.h"

namespace tessary {

void Settings::Remember(const std::string& cache_key, const std::string& value) {
  auto it = cache_.find(cache_key);
  if (it != cache_.end()) {
    it->second = value;
    return;
  }
  if (cache_.size() >= kSettingsCacheLimit) throw RangeError("more than 1000 settings in use");
  cache_.emplace(cache_key, value);
}

std::string Settings::ReadThrough(const std::string& cache_key, const std::string& key,
                                  const std::string& name) {
  if (auto it = cache_.find(cache_key); it != cache_.end()) return it->second;
  std::string value = user_.Read(key, name).value_or("");
  // The machine's values stand in only until the user's settings were initialised.
  if (value.empty() && user_.Read(key, "init").value_or("").empty()) {
    value = machine_.Read(key, name).value_or("");
  }
  Remember(cache_key, value);
  return value;
}

// `Key` is a stored session key: as much a secret as the proxy password.
bool IsSecretSetting(const std::string& name) {
  return name == "ProxyPassword" || name == "Key";
}

bool Settings::Stored(bool written, const std::string& what) {
  // The value itself stays out of the log: it may be the proxy password.
  if (!written && log_ != nullptr) log_->LogLine("WriteSetting failed: " + what + " could not be stored");
  return written;
}

std::string Settings::ReadSetting(const std::string& name) {
  const std::string cache_key = "reg_" + name;
  if (keyring_ != nullptr && IsSecretSetting(name) && !cache_.contains(cache_key)) {
    // A value in the settings file (from a run without a keyring, or an administrator) still counts
    // when the keyring holds none.
    if (auto value = keyring_->Lookup(name); value && !value->empty()) {
      Remember(cache_key, *value);
      return *value;
    }
  }
  return ReadThrough(cache_key, kSettingsKey, name);
}

bool Settings::WriteSetting(const std::string& name, const std::string& value) {
  bool in_keyring = false;
  if (keyring_ != nullptr && IsSecretSetting(name)) {
    in_keyring = value.empty() ? keyring_->Clear(name) : keyring_->Store(name, value);
  }
  // Once the keyring holds the secret, the file keeps no copy of it in the clear.
  const bool written = user_.Write(kSettingsKey, name, in_keyring ? "" : value);
  Remember("reg_" + name, value);
  return Stored(written, name);
}

std::string Settings::ReadDomainSetting(const std::string& server, const std::string& name) {
  return ReadThrough("reg_" + server + name, kDomainsKey + server, name);
}

bool Settings::WriteDomainSetting(const std::string& server, const std::string& name,
                                  const std::string& value) {
  const bool written = user_.Write(kDomainsKey + server, name, value);
  Remember("reg_" + server + name, value);
  return Stored(written, name + " of " + server);
}

bool Settings::WriteDefaultSettings() {
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"Language", "Nederlands"},
      {"Caching", "yes"},
      {"Debug", "no"},
      {"UploadLimit", ""},
      {"Debuglog", ""},
      {"TempDir", ""},
      {"AutoDetect", "no"},
      {"ProxyServer", ""},
      {"ProxyPort", ""},
      {"ProxyUsername", ""},
      {"ProxyPassword", ""},
      {"BasicAuthentication", "no"},
      {"NoProxyFor", ""},
      {"ExtensionsLockFileOnly", ""},
      {"Key", ""},
      {"UserName", ""},
      {"SuperGroup", ""},
      {"Server", ""},
  };
  bool all = true;
  for (const auto& [name, value] : kDefaults) all = WriteSetting(name, value) && all;
  return all;
}

}  // namespace tessary
