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

std::string Settings::ReadSetting(const std::string& name) {
  return ReadThrough("reg_" + name, kSettingsKey, name);
}

bool Settings::Stored(bool written, const std::string& what) {
  // The value itself stays out of the log: it may be the proxy password.
  if (!written && log_ != nullptr) log_->LogLine("WriteSetting failed: " + what + " could not be stored");
  return written;
}

bool Settings::WriteSetting(const std::string& name, const std::string& value) {
  const bool written = user_.Write(kSettingsKey, name, value);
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
