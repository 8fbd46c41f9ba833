#pragma once
// The configuration dialog as a view sees it: the state of its controls, its texts in the current
// language and its events. The logic behind it is TForm2 (settings/form2.h); the Qt dialog and the
// headless listing bind to this interface only.
#include <string>
#include <utility>
#include <vector>

namespace tessary {

inline constexpr const char* kDutchName = "Nederlands";
inline constexpr const char* kEnglishName = "English";

// The controls by their names, with the setting each one shows.
struct Form2Controls {
  // General page.
  std::string Language = kDutchName;  // "Nederlands" or "English"
  bool Caching = false;
  std::string UploadLimit;
  std::string TempDir;
  std::string Key;  // shown masked: a stored session key
  std::string UserName;
  std::string SuperGroup;
  std::string Server;
  bool disallowtakeoverlock = false;  // disallow_takeover_lock
  bool checkuselocalfile = false;
  std::string secondstowaitforapplication;
  bool suppresspopup = false;
  std::string ExtensionsLockFileOnly;
  std::string ForceIpType;
  // Proxy page.
  bool CheckBox1 = false;  // AutoDetect
  std::string ProxyServer;
  std::string ProxyPort;
  std::string ProxyUsername;
  std::string ProxyPassword;  // shown masked
  bool BasicAuthentication = false;
  std::string Memo1;  // NoProxyFor, one host per line
  // Debugging page.
  bool CheckBox3 = false;  // Debug
  std::string Edit3;       // Debuglog
  bool CheckBox2 = false;  // Profile
  std::string Edit1;       // Profilelog
  std::string DeleteDelay;
};

// Every text that follows the language, and the state of the proxy address controls. Labels of
// settings end in ":".
struct Form2Texts {
  std::string Caption;
  std::string PageGeneral, PageProxy, PageDebugging;
  std::string Language, Caching, UploadLimit, TempDir, Key, UserName, SuperGroup, Server;
  std::string disallowtakeoverlock, checkuselocalfile, secondstowaitforapplication, suppresspopup;
  std::string ExtensionsLockFileOnly, ForceIpType;
  std::string AutoDetect, ProxyServer, ProxyPort, ProxyUsername, ProxyPassword, BasicAuthentication;
  std::string NoProxyFor;
  std::string Debug, Debuglog, Profile, Profilelog, DeleteDelay;
  std::string Ok, Cancel, Defaults;
  // With automatic detection the address, port and no-proxy list are not used: greyed out.
  bool ProxyAddressEnabled = true;
};

class ConfigurationForm {
 public:
  virtual ~ConfigurationForm() = default;

  // The controls: a view writes what the user typed here before it runs an event.
  virtual Form2Controls& controls() = 0;
  virtual const Form2Texts& texts() const = 0;

  virtual void Button1Click() = 0;  // OK: checks, saves and closes; stays open when nothing could be saved
  virtual void Button2Click() = 0;  // Cancel
  virtual void Button3Click() = 0;  // proxy defaults
  virtual void Button4Click() = 0;  // general defaults
  virtual void Button5Click() = 0;  // debugging defaults
  virtual void CheckBox1Click() = 0;
  virtual void LanguageChange() = 0;
  // Closing the dialog in any way ends the agent.
  virtual void FormClose() = 0;
  virtual bool closed() const = 0;

  // The shown values by their labels, secrets masked: the dialog as a list (headless).
  virtual std::vector<std::pair<std::string, std::string>> Listing() = 0;
};

}  // namespace tessary
