#include "app/configuration.h"

#include "core/agent.h"

namespace tessary {

std::string ConfigurationText(Agent& agent) {
  static const char* const kShown[] = {
      "Language",
      "Caching",
      "Debug",
      "DebugExtended",
      "Debuglog",
      "Profile",
      "Profilelog",
      "UploadLimit",
      "TempDir",
      "AutoDetect",
      "ProxyServer",
      "ProxyPort",
      "ProxyUsername",
      "ProxyPassword",
      "BasicAuthentication",
      "NoProxyFor",
      "ExtensionsLockFileOnly",
      "Key",
      "UserName",
      "SuperGroup",
      "Server",
      "TlsCaFile",
      "ForceIpType",
      "disallow_takeover_lock",
      "checkuselocalfile",
      "secondstowaitforapplication",
      "suppresspopup",
  };
  std::string text;
  for (const char* name : kShown) {
    std::string value = agent.settings.ReadSetting(name);
    const std::string n = name;
    if ((n == "ProxyPassword" || n == "Key") && !value.empty()) value = "*****";
    text += n + "=" + value + "\n";
  }
  return text;
}

}  // namespace tessary
