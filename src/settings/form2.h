#pragma once
// The configuration dialog's logic, free of any GUI toolkit: what its controls show, the texts in the
// current language, the three "Default settings" buttons, the checks and the order in which OK saves.
// A view (Qt, or the headless listing) binds its widgets to `controls`, calls the event handlers and
// shows `texts()` afterwards.
#include <string>
#include <utility>
#include <vector>

namespace tessary {

class Agent;

inline constexpr const char* kDutchName = "Nederlands";
inline constexpr const char* kEnglishName = "English";
inline constexpr const char* kDefaultApplicationWait = "7";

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

class TForm2 {
 public:
  explicit TForm2(Agent& agent) : agent_(agent) {}
  TForm2(const TForm2&) = delete;
  TForm2& operator=(const TForm2&) = delete;

  // Shows the stored settings, or the factory state while the user's settings are not initialised.
  void FormCreate();
  void UpdateTexts();
  const Form2Texts& texts() const { return texts_; }

  void Button1Click();  // OK: checks, saves and closes; the dialog stays open when nothing could be saved
  void Button2Click();  // Cancel
  void Button3Click();  // proxy defaults
  void Button4Click();  // general defaults
  void Button5Click();  // debugging defaults
  void CheckBox1Click();
  void LanguageChange();
  // Closing the dialog in any way ends the agent.
  void FormClose();
  bool closed() const { return closed_; }

  // The shown values by their labels, secrets masked: the dialog as a list (headless).
  std::vector<std::pair<std::string, std::string>> Listing();

  Form2Controls controls;

 private:
  // The stored value of a log path, or the warning when its folder does not exist.
  bool LogFolderExists(const std::string& path);

  Agent& agent_;
  Form2Texts texts_;
  bool closed_ = false;
};

// The no-proxy list as the memo shows it (one host a line) and as it is stored (";" between hosts,
// no blanks).
std::string NoProxyToLines(const std::string& stored);
std::string NoProxyFromLines(const std::string& lines);

}  // namespace tessary
