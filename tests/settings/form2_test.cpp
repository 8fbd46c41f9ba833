/*
 * Tests the configuration dialog TForm2 against a fake agent. The Dialog fixture builds the form
 * over a TestAgent's user and machine stores, and Open runs FormCreate so the controls are filled
 * from those stores. Each test then edits Form2Controls and presses a button or raises a change
 * event. It checks the result in the user store's write record, the UI fake's messages, errors and
 * quit state, the keyring, or the Form2Texts captions. Store contents must be set before Open,
 * because loading happens there and nowhere later.
 */
#include "settings/form2.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/version.h"
#include "core/agent.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::TestAgent;

// Fixture that owns a TestAgent and the form built on it; the form is declared last because
// members are constructed in declaration order and the form's initialiser reads the agent.
struct Dialog {
  Dialog() = default;
  // Loading happens only here, so every SetUser or SetMachine a test needs must come before this
  // call.
  TForm2& Open() {
    form.FormCreate();
    return form;
  }
  std::string Stored(const std::string& name) { return t.user.Read(kSettingsKey, name).value_or("<none>"); }
  // The names written, in order.
  std::vector<std::string> WrittenNames() const {
    std::vector<std::string> names;
    // Each write record has the form "name=value" and is cut at its first '=', so
    // "Server=x.example" gives "Server"; a record without '=' is kept whole because find returns
    // npos.
    for (const auto& write : t.user.writes) names.push_back(write.substr(0, write.find('=')));
    return names;
  }
  TestAgent t;
  TForm2 form{*t.agent, VersionText()};
};

// No init=yes is stored for the user, so the form shows factory values and ignores the machine's
// Server, Caching and timeout and the user's ExtensionsLockFileOnly: Dutch, caching and
// auto-detect on, timeout 7.
TEST(Form2, FactoryStateUntilTheUserIsInitialisedAndOkWritesIt) {
  Dialog d;
  d.t.SetMachine("Server", "machine.example");
  d.t.SetMachine("Caching", "no");
  d.t.SetMachine("secondstowaitforapplication", "30");
  d.t.SetUser("ExtensionsLockFileOnly", "dwg");
  const Form2Controls& c = d.Open().controls();
  EXPECT_EQ(c.Language, "Nederlands");
  EXPECT_TRUE(c.Caching);
  EXPECT_TRUE(c.CheckBox1);
  EXPECT_EQ(c.Server, "");
  EXPECT_EQ(c.ExtensionsLockFileOnly, "");
  EXPECT_EQ(c.secondstowaitforapplication, "7");
  EXPECT_FALSE(c.disallowtakeoverlock || c.checkuselocalfile || c.suppresspopup || c.BasicAuthentication ||
               c.CheckBox3 || c.CheckBox2);

  // Button1 is OK: it stores the controls, marks the user initialised, closes the form and quits
  // with exit code 0; "Nederlands" is stored as "nl" and CheckBox1 as AutoDetect.
  d.form.Button1Click();
  EXPECT_TRUE(d.form.closed());
  EXPECT_TRUE(d.t.ui.quit);
  EXPECT_EQ(d.t.ui.exit_code, 0);
  EXPECT_EQ(d.Stored("init"), "yes");
  EXPECT_EQ(d.Stored("Language"), "nl");
  EXPECT_EQ(d.Stored("Caching"), "yes");
  EXPECT_EQ(d.Stored("AutoDetect"), "yes");
  EXPECT_EQ(d.Stored("Server"), "");
  EXPECT_EQ(d.Stored("secondstowaitforapplication"), "7");
  EXPECT_EQ(d.Stored("disallow_takeover_lock"), "no");
  // Factory values pass every check on OK, so no warning box appears.
  EXPECT_TRUE(d.t.ui.messages.empty());
}

// Each case stores one value for an initialised user and reads back the control it feeds. Matching
// is exact: only "uk" means English, only "no" clears Caching, only "yes" sets suppresspopup,
// while "No" leaves auto-detect on and "true" leaves Profile off. A NoProxyFor list separated by
// ';' is shown one entry per line.
TEST(Form2, StoredValuesAreShownByTheirRules) {
  struct Case {
    std::string setting, value;
    std::function<std::string(const Form2Controls&)> shown;
    std::string expected;
  };
  // Turning a flag into a word makes a failing case print "checked" or "unchecked" instead of a
  // bare bool.
  auto flag = [](bool b) { return std::string(b ? "checked" : "unchecked"); };
  const std::vector<Case> cases = {
      {"Language", "uk", [](auto& c) { return c.Language; }, "English"},
      {"Language", "UK", [](auto& c) { return c.Language; }, "Nederlands"},
      {"Language", "", [](auto& c) { return c.Language; }, "Nederlands"},
      {"Caching", "", [&](auto& c) { return flag(c.Caching); }, "checked"},
      {"Caching", "no", [&](auto& c) { return flag(c.Caching); }, "unchecked"},
      {"AutoDetect", "No", [&](auto& c) { return flag(c.CheckBox1); }, "checked"},
      {"disallow_takeover_lock", "", [&](auto& c) { return flag(c.disallowtakeoverlock); }, "unchecked"},
      {"disallow_takeover_lock", "1", [&](auto& c) { return flag(c.disallowtakeoverlock); }, "checked"},
      {"checkuselocalfile", "no", [&](auto& c) { return flag(c.checkuselocalfile); }, "unchecked"},
      {"suppresspopup", "Yes", [&](auto& c) { return flag(c.suppresspopup); }, "unchecked"},
      {"suppresspopup", "yes", [&](auto& c) { return flag(c.suppresspopup); }, "checked"},
      {"BasicAuthentication", "yes", [&](auto& c) { return flag(c.BasicAuthentication); }, "checked"},
      {"Debug", "yes", [&](auto& c) { return flag(c.CheckBox3); }, "checked"},
      {"Profile", "true", [&](auto& c) { return flag(c.CheckBox2); }, "unchecked"},
      {"NoProxyFor", "a.example;b.example", [](auto& c) { return c.Memo1; }, "a.example\nb.example"},
      {"Debuglog", "/var/log/t.log", [](auto& c) { return c.Edit3; }, "/var/log/t.log"},
      {"secondstowaitforapplication", "", [](auto& c) { return c.secondstowaitforapplication; }, ""},
      {"ForceIpType", "6", [](auto& c) { return c.ForceIpType; }, "6"},
      {"DeleteDelay", "12", [](auto& c) { return c.DeleteDelay; }, "12"},
  };
  // A fresh Dialog for each case keeps one case's stored value out of the next.
  for (const auto& test : cases) {
    Dialog d;
    d.t.SetUser("init", "yes");
    d.t.SetUser(test.setting, test.value);
    // The streamed "setting=value" names the failing case.
    EXPECT_EQ(test.shown(d.Open().controls()), test.expected) << test.setting << "=" << test.value;
  }
}

// With init stored only on the machine, a user value that is present wins (ProxyServer), and the
// machine's value fills in where the user has none (Server).
TEST(Form2, MachineValuesStandInForEmptyUserValues) {
  Dialog d;
  d.t.SetMachine("init", "yes");  // an administrator's prepared settings
  d.t.SetMachine("Server", "machine.example");
  d.t.SetMachine("ProxyServer", "proxy.example");
  d.t.SetUser("ProxyServer", "mine.example");
  const Form2Controls& c = d.Open().controls();
  EXPECT_EQ(c.Server, "machine.example");
  EXPECT_EQ(c.ProxyServer, "mine.example");
}

// Comparing the whole vector pins both which names OK writes and their order, from init first to
// suppresspopup last, so a setting added to the dialog must be added here in its place.
TEST(Form2, OkSavesEverySettingInItsOrder) {
  Dialog d;
  d.t.SetUser("init", "yes");
  d.Open();
  // Clearing the record after Open leaves only what OK writes.
  d.t.user.writes.clear();
  d.form.Button1Click();
  const std::vector<std::string> expected = {"init",
                                             "AutoDetect",
                                             "BasicAuthentication",
                                             "Caching",
                                             "Debug",
                                             "Profile",
                                             "Language",
                                             "ProxyServer",
                                             "ProxyPort",
                                             "ProxyUsername",
                                             "ProxyPassword",
                                             "UploadLimit",
                                             "Debuglog",
                                             "Profilelog",
                                             "TempDir",
                                             "DeleteDelay",
                                             "NoProxyFor",
                                             "Key",
                                             "UserName",
                                             "SuperGroup",
                                             "Server",
                                             "ExtensionsLockFileOnly",
                                             "ForceIpType",
                                             "disallow_takeover_lock",
                                             "checkuselocalfile",
                                             "secondstowaitforapplication",
                                             "suppresspopup"};
  EXPECT_EQ(d.WrittenNames(), expected);
}

// Apart from the fixed translations checked below, typed values reach the store unchanged: English
// becomes "uk" and a cleared CheckBox1 becomes AutoDetect "no".
TEST(Form2, TypedValuesAreStoredAsTheyAre) {
  Dialog d;
  TForm2& form = d.Open();
  Form2Controls& c = form.controls();
  c.Language = "English";
  c.CheckBox1 = false;
  c.ProxyServer = "proxy.example";
  c.ProxyPort = "3128";
  c.BasicAuthentication = true;
  c.Memo1 = "intra.example \r\nwiki.example \n";
  c.CheckBox3 = true;
  c.Edit3 = d.t.dir / "debug.log";
  c.Edit1 = d.t.dir.path() + "\\profile.log";  // either separator ends the folder
  c.suppresspopup = true;
  c.UserName = "jan";
  form.Button1Click();
  EXPECT_EQ(d.Stored("Language"), "uk");
  EXPECT_EQ(d.Stored("AutoDetect"), "no");
  EXPECT_EQ(d.Stored("ProxyServer"), "proxy.example");
  EXPECT_EQ(d.Stored("ProxyPort"), "3128");
  EXPECT_EQ(d.Stored("BasicAuthentication"), "yes");
  // Each Memo1 line loses its trailing spaces and CR and is ended by ';', so the two lines give
  // "intra.example;wiki.example;" and the final newline adds no empty entry.
  EXPECT_EQ(d.Stored("NoProxyFor"), "intra.example;wiki.example;");
  EXPECT_EQ(d.Stored("Debug"), "yes");
  EXPECT_EQ(d.Stored("Debuglog"), d.t.dir / "debug.log");
  // The backslash path is stored exactly as typed, with no separator rewritten.
  EXPECT_EQ(d.Stored("Profilelog"), d.t.dir.path() + "\\profile.log");
  EXPECT_EQ(d.Stored("suppresspopup"), "yes");
  EXPECT_EQ(d.Stored("UserName"), "jan");
  EXPECT_TRUE(d.t.ui.messages.empty());
}

// With a reachable keyring, both secrets go to the keyring and the settings file holds empty
// strings for them.
TEST(Form2, SecretsGoToTheKeyringWhenOneIsReachable) {
  Dialog d;
  d.t.keyring.reachable = true;
  TForm2& form = d.Open();
  form.controls().ProxyPassword = "pr0xy-pw";
  form.controls().Key = "st0red-key";
  form.Button1Click();
  EXPECT_EQ(d.t.keyring.values["ProxyPassword"], "pr0xy-pw");
  EXPECT_EQ(d.t.keyring.values["Key"], "st0red-key");
  EXPECT_EQ(d.Stored("ProxyPassword"), "");
  EXPECT_EQ(d.Stored("Key"), "");
  // Saving also makes the log mask both values, each replaced by "*****".
  EXPECT_EQ(d.t.agent->log.Mask("pw=pr0xy-pw key=st0red-key"), "pw=***** key=*****");
}

// Runs once per language; both log paths fail, one through a missing folder and one with no
// folder. Each must warn in the stored language, keep its old value and still let the rest be
// saved and the dialog close.
TEST(Form2, InvalidLogPathsAreRefusedWithTheirWarnings) {
  for (const std::string language : {"nl", "uk"}) {
    Dialog d;
    d.t.SetUser("init", "yes");
    d.t.SetUser("Language", language);
    d.t.SetUser("Debuglog", "/old/debug.log");
    d.t.SetUser("Profilelog", "/old/profile.log");
    TForm2& form = d.Open();
    form.controls().Edit3 = d.t.dir / "missing/debug.log";
    form.controls().Edit1 = "profile.log";  // no folder at all
    form.Button1Click();
    // The debuglog warning comes before the profilelog one.
    const std::vector<std::string> expected =
        language == "nl"
            ? std::vector<
                  std::string>{"Waarschuwing: Het pad voor het debuglog is ongeldig en wordt niet bewaard!",
                               "Waarschuwing: Het pad voor het profilelog is ongeldig en wordt niet bewaard!"}
            : std::vector<std::string>{
                  "Warning: The path for the debuglog is invalid and will not be saved!",
                  "Warning: The path for the profilelog is invalid and will not be saved!"};
    EXPECT_EQ(d.t.ui.messages, expected);
    EXPECT_EQ(d.Stored("Debuglog"), "/old/debug.log");
    EXPECT_EQ(d.Stored("Profilelog"), "/old/profile.log");
    EXPECT_EQ(d.Stored("TempDir"), "");  // the rest is still saved and the dialog closes
    EXPECT_TRUE(d.form.closed());
  }
}

// DeleteDelay is accepted from 0 through 600 inclusive. "0" and empty are both stored as empty,
// "+05" is stored as typed, and 601 or -1 raise the English warning and leave "old" in place. In
// every case the dialog still closes.
TEST(Form2, DeleteDelayBetweenZeroAndSixHundred) {
  const std::string refused =
      "Warning: The suppllied value iis not between 0 and 600 and willll not be saved!";
  struct Case {
    std::string typed, stored;
    bool warned;
  };
  for (const auto& [typed, stored, warned] : std::vector<Case>{{"", "", false},
                                                               {"0", "", false},
                                                               {"1", "1", false},
                                                               {"600", "600", false},
                                                               {"+05", "+05", false},
                                                               {"601", "old", true},
                                                               {"-1", "old", true}}) {
    Dialog d;
    d.t.SetUser("init", "yes");
    d.t.SetUser("Language", "uk");
    d.t.SetUser("DeleteDelay", "old");
    TForm2& form = d.Open();
    form.controls().DeleteDelay = typed;
    form.Button1Click();
    EXPECT_EQ(d.Stored("DeleteDelay"), stored) << typed;
    EXPECT_EQ(d.t.ui.messages, warned ? std::vector<std::string>{refused} : std::vector<std::string>{})
        << typed;
    EXPECT_TRUE(form.closed());
  }
}

// Text that is no integer stops OK before anything is written: no partial save, no close and no
// quit, with one Dutch error box titled with the application name.
TEST(Form2, ADeleteDelayThatIsNoNumberKeepsTheDialogOpenAndWritesNothing) {
  Dialog d;
  TForm2& form = d.Open();
  form.controls().DeleteDelay = "ten";
  form.controls().Server = "typed.example";
  form.Button1Click();
  ASSERT_EQ(d.t.ui.errors.size(), 1u);
  EXPECT_EQ(d.t.ui.errors[0], std::string(kApplicationTitle) + ": 'ten' is geen geldig geheel getal");
  EXPECT_TRUE(d.t.user.writes.empty());
  EXPECT_FALSE(form.closed());
  EXPECT_FALSE(d.t.ui.quit);

  form.controls().DeleteDelay = "10";  // the user corrects it and presses OK again
  form.Button1Click();
  // The Server typed before the failed OK survives and is saved by the second OK.
  EXPECT_EQ(d.Stored("DeleteDelay"), "10");
  EXPECT_EQ(d.Stored("Server"), "typed.example");
  EXPECT_TRUE(form.closed());
}

// A failed write shows one error and keeps the dialog open; Button2, Cancel, still closes it with
// exit code 0.
TEST(Form2, ASettingsFileThatCannotBeWrittenKeepsTheDialogOpen) {
  Dialog d;
  d.t.user.fail_writes = true;
  TForm2& form = d.Open();
  form.Button1Click();
  EXPECT_EQ(d.t.ui.errors, std::vector<std::string>{std::string(kApplicationTitle) +
                                                    ": De instellingen konden niet worden bewaard."});
  EXPECT_FALSE(form.closed());
  form.Button2Click();
  EXPECT_TRUE(form.closed());
  EXPECT_EQ(d.t.ui.exit_code, 0);
}

// Cancel drops typed values without writing anything.
TEST(Form2, CancelWritesNothing) {
  Dialog d;
  TForm2& form = d.Open();
  form.controls().Server = "typed.example";
  form.Button2Click();
  EXPECT_TRUE(d.t.user.writes.empty());
  EXPECT_TRUE(form.closed());
  EXPECT_EQ(d.t.ui.exit_code, 0);
}

// Every setting first gets a non-default value, so each reset is visible; Button4, Button3 and
// Button5 are then checked for which controls they reset and which they leave alone.
TEST(Form2, DefaultButtonsResetTheirPageOnly) {
  Dialog d;
  d.t.SetUser("init", "yes");
  d.t.SetUser("Language", "uk");
  for (const char* name : {"UploadLimit", "TempDir", "Key", "UserName", "SuperGroup", "Server",
                           "ExtensionsLockFileOnly", "ForceIpType", "ProxyServer", "ProxyPort",
                           "ProxyUsername", "ProxyPassword", "Debuglog", "Profilelog", "DeleteDelay"}) {
    d.t.SetUser(name, "set");
  }
  for (const char* name : {"disallow_takeover_lock", "checkuselocalfile", "suppresspopup",
                           "BasicAuthentication", "Debug", "Profile"}) {
    d.t.SetUser(name, "yes");
  }
  d.t.SetUser("Caching", "no");
  d.t.SetUser("AutoDetect", "no");
  d.t.SetUser("NoProxyFor", "a;b");
  d.t.SetUser("secondstowaitforapplication", "60");
  TForm2& form = d.Open();
  const Form2Controls& c = form.controls();

  // Button4 restores Dutch at once: the agent's current language and the page captions switch
  // without OK.
  form.Button4Click();
  EXPECT_EQ(c.Language, "Nederlands");
  EXPECT_EQ(d.t.agent->lang.Current(), "nl");
  EXPECT_EQ(form.texts().PageGeneral, "Algemeen");
  EXPECT_TRUE(c.Caching);
  EXPECT_EQ(c.UploadLimit + c.TempDir + c.Key + c.UserName + c.SuperGroup + c.Server, "");
  EXPECT_FALSE(c.disallowtakeoverlock || c.checkuselocalfile || c.suppresspopup);
  EXPECT_EQ(c.secondstowaitforapplication, "7");
  // ExtensionsLockFileOnly and ForceIpType keep their values; Button4 does not reset them.
  EXPECT_EQ(c.ExtensionsLockFileOnly, "set");
  EXPECT_EQ(c.ForceIpType, "set");
  EXPECT_EQ(c.ProxyServer, "set");  // other pages untouched
  EXPECT_TRUE(c.CheckBox3);

  // The proxy address fields start enabled because AutoDetect was stored as "no"; Button3 turns
  // auto-detect back on, which disables them.
  EXPECT_TRUE(form.texts().ProxyAddressEnabled);
  form.Button3Click();
  EXPECT_TRUE(c.CheckBox1);
  EXPECT_FALSE(form.texts().ProxyAddressEnabled);
  EXPECT_EQ(c.ProxyServer + c.ProxyPort + c.ProxyUsername + c.ProxyPassword + c.Memo1, "");
  EXPECT_FALSE(c.BasicAuthentication);

  // Button5 clears the debug and profile flags and both log paths but leaves DeleteDelay.
  form.Button5Click();
  EXPECT_FALSE(c.CheckBox3 || c.CheckBox2);
  EXPECT_EQ(c.Edit3 + c.Edit1, "");
  EXPECT_EQ(c.DeleteDelay, "set");
  EXPECT_TRUE(d.t.user.writes.empty());  // nothing is stored until OK
}

// No language is stored, so the form opens in Dutch. LanguageChange switches every translated
// caption and the agent's current language at once, but the language is written only by OK.
// Captions with one fixed text, such as Debuglog and Server, are the same in both languages.
TEST(Form2, LanguageSwitchesEveryTextAtOnceButIsStoredOnlyOnOk) {
  Dialog d;
  TForm2& form = d.Open();
  const std::string version = VersionText();
  EXPECT_EQ(form.texts().Caption, "Configuratie [Tessary TA " + version + "]");
  EXPECT_EQ(form.texts().BasicAuthentication, "\"Basic\" authenticatie:");
  EXPECT_EQ(form.texts().Cancel, "Annuleren");

  form.controls().Language = "English";
  form.LanguageChange();
  const Form2Texts& t = form.texts();
  EXPECT_EQ(t.Caption, "Configuration [Tessary TA " + version + "]");
  EXPECT_EQ(t.PageGeneral + "|" + t.PageProxy + "|" + t.PageDebugging, "General|Proxy settings|Debugging");
  EXPECT_EQ(t.secondstowaitforapplication, "Application timeout:");
  EXPECT_EQ(t.BasicAuthentication, "Basic authentication:");
  EXPECT_EQ(t.DeleteDelay, "Delay after del:");
  EXPECT_EQ(t.Defaults, "Default settings");
  EXPECT_EQ(t.Debuglog, "Debug log:");  // fixed captions stay
  EXPECT_EQ(t.Server, "Server:");
  // LangText now returns its English alternative, showing that the agent's current language was
  // switched.
  EXPECT_EQ(d.t.agent->lang.LangText("nl", "uk"), "uk");
  EXPECT_EQ(d.Stored("Language"), "<none>");

  form.controls().CheckBox1 = false;
  // Clearing auto-detect and raising CheckBox1Click re-enables the proxy address fields.
  form.CheckBox1Click();
  EXPECT_TRUE(form.texts().ProxyAddressEnabled);
  form.Button1Click();
  EXPECT_EQ(d.Stored("Language"), "uk");
}

// Listing yields label and value pairs with Dutch labels; each secret value is replaced by "*****"
// and plain values are shown as stored.
TEST(Form2, TheListingMasksSecrets) {
  Dialog d;
  d.t.SetUser("init", "yes");
  d.t.SetUser("ProxyPassword", "pr0xy-pw");
  d.t.SetUser("Key", "st0red-key");
  d.t.SetUser("Server", "dms.example");
  std::string all;
  // Joining each pair as "label value\n" lets find match a whole line.
  for (const auto& [label, value] : d.Open().Listing()) all += label + " " + value + "\n";
  EXPECT_NE(all.find("Wachtwoord: *****\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Sleutel: *****\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Server: dms.example\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("pr0xy-pw"), std::string::npos);
  EXPECT_EQ(all.find("st0red-key"), std::string::npos);
}

}  // namespace
}  // namespace tessary
