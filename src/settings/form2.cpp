/*
 * Holds the configuration dialog's state and behaviour: FormCreate fills the controls from the
 * settings, UpdateTexts rebuilds every label in the current language, and the button handlers
 * reset one page each or save. Controls and texts are two separate structures; any handler that
 * changes what a label depends on (language, the AutoDetect box) calls UpdateTexts afterwards.
 * Button1Click validates, writes every setting in a fixed order and closes only if all writes
 * succeeded; Cancel closes without writing.
 */
#include "settings/form2.h"

#include "base/exit.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/services.h"

namespace tessary {
namespace {

std::string YesNo(bool checked) {
  return checked ? "yes" : "no";
}
// A missing or empty setting counts as checked; only the exact value "no" unchecks, which keeps
// Caching and AutoDetect on by default.
bool NotNo(const std::string& value) {
  return value != "no";
}
// Unlike NotNo, an empty setting counts as unchecked; any other value except "no" checks the box.
bool NeitherEmptyNorNo(const std::string& value) {
  return !value.empty() && value != "no";
}
// Only the exact value "yes" checks the box.
bool IsYes(const std::string& value) {
  return value == "yes";
}

// Always five asterisks, whatever the secret's length, so the listing shows only whether a value
// is set.
std::string Masked(const std::string& secret) {
  return secret.empty() ? "" : "*****";
}

}  // namespace

std::string NoProxyToLines(const std::string& stored) {
  return ReplaceAll(stored, ";", "\n");
}

// Blanks are removed first, then "\r\n" is replaced before the lone "\n" and "\r", so
// "a.com\r\nb.com" becomes "a.com;b.com" rather than "a.com;;b.com".
std::string NoProxyFromLines(const std::string& lines) {
  std::string text = ReplaceAll(lines, " ", "");
  text = ReplaceAll(text, "\r\n", ";");
  text = ReplaceAll(text, "\n", ";");
  return ReplaceAll(text, "\r", ";");
}

void TForm2::FormCreate() {
  Settings& settings = services_.settings;
  Form2Controls& c = controls_;
  // Until "init" reads "yes", no other setting is read: the controls get the factory state, with
  // Caching and AutoDetect checked and the application wait at its default.
  if (settings.ReadSetting("init") != "yes") {
    c = Form2Controls{};
    c.Caching = true;
    c.CheckBox1 = true;
    c.secondstowaitforapplication = kDefaultApplicationWait;
  } else {
    // Only the stored value "uk" selects English; any other value, an empty one included, shows
    // Dutch.
    c.Language = settings.ReadSetting("Language") == "uk" ? kEnglishName : kDutchName;
    c.Caching = NotNo(settings.ReadSetting("Caching"));
    c.UploadLimit = settings.ReadSetting("UploadLimit");
    c.TempDir = settings.ReadSetting("TempDir");
    c.Key = settings.ReadSetting("Key");
    c.UserName = settings.ReadSetting("UserName");
    c.SuperGroup = settings.ReadSetting("SuperGroup");
    c.Server = settings.ReadSetting("Server");
    c.disallowtakeoverlock = NeitherEmptyNorNo(settings.ReadSetting("disallow_takeover_lock"));
    c.checkuselocalfile = NeitherEmptyNorNo(settings.ReadSetting("checkuselocalfile"));
    c.secondstowaitforapplication = settings.ReadSetting("secondstowaitforapplication");
    c.suppresspopup = IsYes(settings.ReadSetting("suppresspopup"));
    c.ExtensionsLockFileOnly = settings.ReadSetting("ExtensionsLockFileOnly");
    c.ForceIpType = settings.ReadSetting("ForceIpType");
    c.CheckBox1 = NotNo(settings.ReadSetting("AutoDetect"));
    c.ProxyServer = settings.ReadSetting("ProxyServer");
    c.ProxyPort = settings.ReadSetting("ProxyPort");
    c.ProxyUsername = settings.ReadSetting("ProxyUsername");
    c.ProxyPassword = settings.ReadSetting("ProxyPassword");
    c.BasicAuthentication = IsYes(settings.ReadSetting("BasicAuthentication"));
    c.Memo1 = NoProxyToLines(settings.ReadSetting("NoProxyFor"));
    c.CheckBox3 = IsYes(settings.ReadSetting("Debug"));
    c.Edit3 = settings.ReadSetting("Debuglog");
    c.CheckBox2 = IsYes(settings.ReadSetting("Profile"));
    c.Edit1 = settings.ReadSetting("Profilelog");
    c.DeleteDelay = settings.ReadSetting("DeleteDelay");
  }
  // Both secrets are registered in either branch; AddSecret ignores empty values, so the factory
  // state adds nothing.
  services_.log.AddSecret(c.ProxyPassword);
  services_.log.AddSecret(c.Key);
  UpdateTexts();
}

void TForm2::UpdateTexts() {
  Lang& lang = services_.lang;
  auto text = [&lang](const std::string& dutch, const std::string& english) {
    return lang.LangText(dutch, english);
  };
  auto label = [&text](const std::string& dutch, const std::string& english) {
    return text(dutch, english) + ":";
  };
  Form2Texts& t = texts_;
  // The proxy address fields are enabled only while AutoDetect is unchecked, which is why
  // CheckBox1Click only has to rerun UpdateTexts.
  t.ProxyAddressEnabled = !controls_.CheckBox1;
  t.Caption = text("Configuratie", "Configuration") + " [Tessary TA " + version_ + "]";
  t.PageGeneral = text("Algemeen", "General");
  t.PageProxy = text("Proxy instellingen", "Proxy settings");
  t.PageDebugging = text("Debugging", "Debugging");
  t.Language = label("Taal", "Language");
  t.Caching = label("Caching", "Caching");
  t.UploadLimit = label("Verzend limiet", "Upload limit");
  t.TempDir = label("Temp DIR", "Temp DIR");
  t.Key = label("Sleutel", "Key");
  t.UserName = label("Gebruiker", "Username");
  t.SuperGroup = label("Supergroup", "Supergroup");
  t.Server = "Server:";
  t.disallowtakeoverlock = label("Neem lock niet over", "Do not take over lock");
  t.checkuselocalfile = label("Keuze lokaal bestand", "Choose use local file");
  t.secondstowaitforapplication = label("Wachttijd voor applicatie", "Application timeout");
  t.suppresspopup = label("Geen al geopend popup", "No already opened popup");
  t.ExtensionsLockFileOnly = label("Alleen LockFile met", "Only LockFile with");
  t.ForceIpType = label("Forceer IP Type", "Force IP Type");
  t.AutoDetect = label("Automatisch", "Automatic");
  t.ProxyServer = label("Adres", "Address");
  t.ProxyPort = label("Poort", "Port");
  t.ProxyUsername = label("Gebruiker", "Username");
  t.ProxyPassword = label("Wachtwoord", "Password");
  t.BasicAuthentication = label("\"Basic\" authenticatie", "Basic authentication");
  t.NoProxyFor = label("Geen proxy voor", "No proxy for");
  t.Debug = label("Debug modus", "Debugmode");
  t.Debuglog = "Debug log:";
  t.Profile = label("Profile modus", "Profilemode");
  t.Profilelog = "Profile log:";
  t.DeleteDelay = label("Vertraging del", "Delay after del");
  t.Ok = "OK";
  t.Cancel = text("Annuleren", "Cancel");
  t.Defaults = text("Standaard instellingen", "Default settings");
}

// Checks the folder part up to and including the last separator: "C:\logs\debug.txt" checks
// "C:\logs\". A bare file name without a separator counts as missing.
bool TForm2::LogFolderExists(const std::string& path) {
  size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return false;
  return services_.files().IsDirectory(ToFsPath(path.substr(0, last + 1)));
}

void TForm2::Button1Click() {
  const Form2Controls& c = controls_;
  Lang& lang = services_.lang;
  // A delay that is not a number is refused before anything is written, so that the dialog, which
  // stays open, and the settings file never disagree.
  int delay = 0;
  if (!c.DeleteDelay.empty()) {
    try {
      delay = StrToInt(c.DeleteDelay);
    } catch (const ConversionError&) {
      services_.ui().ErrorBox(kApplicationTitle,
                              lang.LangText("'" + c.DeleteDelay + "' is geen geldig geheel getal",
                                            "'" + c.DeleteDelay + "' is not a valid integer value"));
      return;
    }
  }

  bool saved = true;
  // WriteSetting is evaluated before "&& saved", so one failed write does not stop the later ones;
  // `saved` only records that some write failed.
  auto write = [this, &saved](const std::string& name, const std::string& value) {
    saved = services_.settings.WriteSetting(name, value) && saved;
  };
  write("init", "yes");
  write("AutoDetect", YesNo(c.CheckBox1));
  write("BasicAuthentication", YesNo(c.BasicAuthentication));
  write("Caching", YesNo(c.Caching));
  write("Debug", YesNo(c.CheckBox3));
  write("Profile", YesNo(c.CheckBox2));
  write("Language", c.Language == kDutchName ? "nl" : "uk");
  write("ProxyServer", c.ProxyServer);
  write("ProxyPort", c.ProxyPort);
  write("ProxyUsername", c.ProxyUsername);
  write("ProxyPassword", c.ProxyPassword);
  // The password is registered as a secret right after it is written, so any later log line masks
  // it.
  services_.log.AddSecret(c.ProxyPassword);
  write("UploadLimit", c.UploadLimit);
  // An empty path is written, which clears the stored log; a non-empty path whose folder is
  // missing is only warned about, and the stored value stays as it was.
  if (!c.Edit3.empty() && !LogFolderExists(c.Edit3)) {
    services_.ui().MessageBox(
        lang.LangText("Waarschuwing: Het pad voor het debuglog is ongeldig en wordt niet bewaard!",
                      "Warning: The path for the debuglog is invalid and will not be saved!"));
  } else {
    write("Debuglog", c.Edit3);
  }
  if (!c.Edit1.empty() && !LogFolderExists(c.Edit1)) {
    services_.ui().MessageBox(
        lang.LangText("Waarschuwing: Het pad voor het profilelog is ongeldig en wordt niet bewaard!",
                      "Warning: The path for the profilelog is invalid and will not be saved!"));
  } else {
    write("Profilelog", c.Edit1);
  }
  write("TempDir", c.TempDir);
  // Empty or zero clears the stored delay; 1 to 600 is stored as typed. Any other number, a
  // negative one included, leaves the stored value unchanged and shows a warning.
  if (c.DeleteDelay.empty() || delay == 0) {
    write("DeleteDelay", "");
  } else if (delay >= 1 && delay <= 600) {
    write("DeleteDelay", c.DeleteDelay);
  } else {
    services_.ui().MessageBox(
        lang.LangText("Waarschuwing: De opgegeven waarde valt buiten de toegestane waardes 0 t/m 600 en "
                      "wordt niet bewaard!",
                      "Warning: The suppllied value iis not between 0 and 600 and willll not be saved!"));
  }
  write("NoProxyFor", NoProxyFromLines(c.Memo1));
  write("Key", c.Key);
  services_.log.AddSecret(c.Key);
  write("UserName", c.UserName);
  write("SuperGroup", c.SuperGroup);
  write("Server", c.Server);
  write("ExtensionsLockFileOnly", c.ExtensionsLockFileOnly);
  write("ForceIpType", c.ForceIpType);
  write("disallow_takeover_lock", YesNo(c.disallowtakeoverlock));
  write("checkuselocalfile", YesNo(c.checkuselocalfile));
  write("secondstowaitforapplication", c.secondstowaitforapplication);
  write("suppresspopup", YesNo(c.suppresspopup));
  if (!saved) {
    // Closing now would lose what the user typed; the dialog stays open for another try or Cancel.
    services_.ui().ErrorBox(kApplicationTitle, lang.LangText("De instellingen konden niet worden bewaard.",
                                                             "The settings could not be saved."));
    return;
  }
  // Reached only when every write succeeded.
  FormClose();
}

void TForm2::Button2Click() {
  FormClose();
}

// Cancel (Button2Click) and a successful OK both end here: the form is marked closed before the UI
// is asked to quit with the normal exit code.
void TForm2::FormClose() {
  closed_ = true;
  services_.ui().Quit(kExitOk);
}

// The Lang object switches at once, so every label is redrawn in the chosen language even before
// OK is pressed.
void TForm2::LanguageChange() {
  services_.lang.SetCurrent(controls_.Language == kDutchName ? "nl" : "uk");
  UpdateTexts();
}

// Resets the General page and sets the language to Dutch immediately. The proxy and debugging
// fields keep their values, because Button3Click and Button5Click reset those pages.
void TForm2::Button4Click() {
  Form2Controls& c = controls_;
  c.Language = kDutchName;
  services_.lang.SetCurrent("nl");
  c.Caching = true;
  c.UploadLimit.clear();
  c.TempDir.clear();
  c.Key.clear();
  c.UserName.clear();
  c.SuperGroup.clear();
  c.Server.clear();
  c.disallowtakeoverlock = false;
  c.checkuselocalfile = false;
  c.suppresspopup = false;
  c.secondstowaitforapplication = kDefaultApplicationWait;
  UpdateTexts();
}

void TForm2::Button3Click() {
  Form2Controls& c = controls_;
  c.CheckBox1 = true;
  c.ProxyServer.clear();
  c.ProxyPort.clear();
  c.ProxyUsername.clear();
  c.ProxyPassword.clear();
  c.Memo1.clear();
  c.BasicAuthentication = false;
  CheckBox1Click();  // the check boxes changed by code run their click event
}

void TForm2::Button5Click() {
  Form2Controls& c = controls_;
  c.CheckBox3 = false;
  c.CheckBox2 = false;
  c.Edit3.clear();
  c.Edit1.clear();
  UpdateTexts();
}

void TForm2::CheckBox1Click() {
  UpdateTexts();
}

// The headless view of the dialog: label and value pairs in page order. Check boxes appear as
// "[x]" or "[ ]", secrets are masked and the no-proxy list is shown in its stored ";" form. The
// labels come from the last UpdateTexts.
std::vector<std::pair<std::string, std::string>> TForm2::Listing() {
  const Form2Controls& c = controls_;
  const Form2Texts& t = texts_;
  auto check = [](bool checked) -> std::string { return checked ? "[x]" : "[ ]"; };
  return {
      {t.Language, c.Language},
      {t.Caching, check(c.Caching)},
      {t.UploadLimit, c.UploadLimit},
      {t.TempDir, c.TempDir},
      {t.Key, Masked(c.Key)},
      {t.UserName, c.UserName},
      {t.SuperGroup, c.SuperGroup},
      {t.Server, c.Server},
      {t.disallowtakeoverlock, check(c.disallowtakeoverlock)},
      {t.checkuselocalfile, check(c.checkuselocalfile)},
      {t.secondstowaitforapplication, c.secondstowaitforapplication},
      {t.suppresspopup, check(c.suppresspopup)},
      {t.ExtensionsLockFileOnly, c.ExtensionsLockFileOnly},
      {t.ForceIpType, c.ForceIpType},
      {t.AutoDetect, check(c.CheckBox1)},
      {t.ProxyServer, c.ProxyServer},
      {t.ProxyPort, c.ProxyPort},
      {t.ProxyUsername, c.ProxyUsername},
      {t.ProxyPassword, Masked(c.ProxyPassword)},
      {t.BasicAuthentication, check(c.BasicAuthentication)},
      {t.NoProxyFor, NoProxyFromLines(c.Memo1)},
      {t.Debug, check(c.CheckBox3)},
      {t.Debuglog, c.Edit3},
      {t.Profile, check(c.CheckBox2)},
      {t.Profilelog, c.Edit1},
      {t.DeleteDelay, c.DeleteDelay},
  };
}

}  // namespace tessary
