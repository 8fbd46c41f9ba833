/*
 * Drives the Qt configuration dialog through its real widgets with QTest clicks and keystrokes,
 * bound to a TForm2 on the fake ports of TestAgent. Shown creates the form and then the dialog,
 * and counts on_closed. Reveal turns to a widget's tab page before it is used, as a user would.
 * Settings reach the fake user store only through Button1, the OK button, and the tests cover
 * saving, validation messages, language switching, greying of the proxy fields, and closing as
 * cancel.
 */
#include "platform/qt/configuration_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app/version.h"
#include "core/agent.h"
#include "settings/form2.h"
#include "support/sandbox.h"

namespace tessary::qt {
namespace {

using testing::TestAgent;

// The dialog on the real widgets, bound to a form on fake ports.
struct Shown {
  Shown() {
    // Debuglog is pointed into the sandbox folder before FormCreate, so the dialog starts with a
    // valid path. A rejected path can then be seen to leave this value stored.
    t.SetUser("Debuglog", t.dir / "debug.log");
    form.FormCreate();
    dialog = std::make_unique<ConfigurationDialog>(form);
    dialog->on_closed = [this] { ++closed; };
    dialog->show();
  }
  template <typename W>
  W* Get(const char* name) {
    W* widget = dialog->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Finds the label whose buddy has that objectName, so a field's caption text and enabled state
  // can be checked.
  QLabel* LabelOf(const char* name) {
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->buddy() != nullptr && label->buddy()->objectName() == name) return label;
    }
    ADD_FAILURE() << "no label for " << name;
    return nullptr;
  }
  // Turns to the page that holds `widget`, as a user must before using it.
  template <typename W>
  W* Reveal(W* widget) {
    QTabWidget* pages = dialog->PageControl1();
    for (int i = 0; i < pages->count(); ++i) {
      // Every page that contains the widget is selected in turn, so with one such page that page
      // ends up current.
      if (pages->widget(i)->isAncestorOf(widget)) pages->setCurrentIndex(i);
    }
    return widget;
  }
  void Type(const char* name, const QString& text) {
    QLineEdit* edit = Reveal(Get<QLineEdit>(name));
    // The field is cleared first so that the typed text replaces the filled-in value instead of
    // being appended to it.
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  void Click(const char* name) { QTest::mouseClick(Reveal(Get<QAbstractButton>(name)), Qt::LeftButton); }
  std::string Stored(const std::string& name) { return t.user.Read(kSettingsKey, name).value_or("<none>"); }

  TestAgent t;
  // Members initialize in declaration order, so t exists before form is built from its agent.
  TForm2 form{*t.agent, VersionText()};
  std::unique_ptr<ConfigurationDialog> dialog;
  int closed = 0;
};

TEST(ConfigurationDialog, FilledInAndSavedWithOk) {
  Shown d;
  // The dialog opens in Dutch, and the title begins with the product name and version.
  EXPECT_EQ(d.dialog->windowTitle().toStdString().rfind("Configuratie [Tessary TA ", 0), 0u);
  EXPECT_EQ(d.Get<QLineEdit>("secondstowaitforapplication")->text(), "7");
  d.Type("Server", "dms.example");
  d.Type("UserName", "jan");
  d.Click("CheckBox1");  // automatic detection off: the address can be typed
  d.Type("ProxyServer", "proxy.example");
  d.Type("ProxyPort", "3128");
  d.Type("ProxyPassword", "pr0xy-pw");
  auto* memo = d.Reveal(d.Get<QPlainTextEdit>("Memo1"));
  // Two lines are typed, the first with a trailing space. They are stored trimmed and joined by
  // ';', as the NoProxyFor check below shows.
  QTest::keyClicks(memo, "intra.example ");
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, "wiki.example");
  d.Click("BasicAuthentication");
  d.Click("CheckBox3");
  d.Type("DeleteDelay", "30");
  // Both secret fields are masked, and the displayed text does not contain the typed password.
  EXPECT_EQ(d.Get<QLineEdit>("ProxyPassword")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.Get<QLineEdit>("Key")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.Get<QLineEdit>("ProxyPassword")->displayText().toStdString().find("pr0xy"), std::string::npos);

  d.Click("Button1");
  EXPECT_EQ(d.closed, 1);
  EXPECT_FALSE(d.dialog->isVisible());
  // OK also makes the fake UI quit.
  EXPECT_TRUE(d.t.ui.quit);
  EXPECT_EQ(d.Stored("init"), "yes");
  EXPECT_EQ(d.Stored("Server"), "dms.example");
  EXPECT_EQ(d.Stored("UserName"), "jan");
  EXPECT_EQ(d.Stored("AutoDetect"), "no");
  EXPECT_EQ(d.Stored("ProxyServer"), "proxy.example");
  EXPECT_EQ(d.Stored("ProxyPort"), "3128");
  EXPECT_EQ(d.Stored("ProxyPassword"), "pr0xy-pw");
  EXPECT_EQ(d.Stored("NoProxyFor"), "intra.example;wiki.example");
  EXPECT_EQ(d.Stored("BasicAuthentication"), "yes");
  EXPECT_EQ(d.Stored("Debug"), "yes");
  EXPECT_EQ(d.Stored("DeleteDelay"), "30");
  // Caching was never touched, yet it is stored, so OK stores default values as well.
  EXPECT_EQ(d.Stored("Caching"), "yes");
}

TEST(ConfigurationDialog, InvalidValuesAreRefusedWithTheirMessages) {
  Shown d;
  // Both values are invalid. Each gets its own warning and is not stored, yet OK still closes the
  // dialog.
  d.Type("Edit3", "/no/such/folder/debug.log");
  d.Type("DeleteDelay", "601");
  d.Click("Button1");
  EXPECT_EQ(d.t.ui.messages, (std::vector<std::string>{
                                 "Waarschuwing: Het pad voor het debuglog is ongeldig en wordt niet bewaard!",
                                 "Waarschuwing: De opgegeven waarde valt buiten de toegestane waardes 0 t/m "
                                 "600 en wordt niet bewaard!"}));
  EXPECT_EQ(d.Stored("Debuglog"), d.t.dir / "debug.log");
  EXPECT_EQ(d.closed, 1);

  // A non-numeric delay is handled differently: it raises an error, the dialog stays open, and
  // nothing is written.
  Shown open;
  open.Type("DeleteDelay", "soon");
  open.Click("Button1");
  EXPECT_EQ(open.t.ui.errors.size(), 1u);
  EXPECT_EQ(open.closed, 0);
  EXPECT_TRUE(open.dialog->isVisible());
  EXPECT_TRUE(open.t.user.writes.empty());
}

TEST(ConfigurationDialog, LanguageSwitchesTheWholeDialogAtOnce) {
  Shown d;
  auto* pages = d.Get<QTabWidget>("PageControl1");
  EXPECT_EQ(pages->tabText(1), "Proxy instellingen");
  EXPECT_EQ(d.LabelOf("secondstowaitforapplication")->text(), "Wachttijd voor applicatie:");
  // Index 1 switches the tab texts, labels, buttons and title to English at once, without storing
  // anything.
  d.Get<QComboBox>("Language")->setCurrentIndex(1);
  EXPECT_EQ(pages->tabText(0) + "|" + pages->tabText(1) + "|" + pages->tabText(2),
            "General|Proxy settings|Debugging");
  EXPECT_EQ(d.LabelOf("secondstowaitforapplication")->text(), "Application timeout:");
  EXPECT_EQ(d.LabelOf("Memo1")->text(), "No proxy for:");
  EXPECT_EQ(d.Get<QPushButton>("Button2")->text(), "Cancel");
  EXPECT_EQ(d.Get<QPushButton>("Button5")->text(), "Default settings");
  EXPECT_EQ(d.dialog->windowTitle().toStdString().rfind("Configuration [Tessary TA ", 0), 0u);
  EXPECT_TRUE(d.t.user.writes.empty());  // stored only on OK

  d.Click("Button4");  // the general defaults bring Dutch back
  EXPECT_EQ(d.Get<QComboBox>("Language")->currentText(), "Nederlands");
  EXPECT_EQ(pages->tabText(0), "Algemeen");
}

TEST(ConfigurationDialog, AutomaticProxyGreysTheAddressPortAndList) {
  Shown d;
  auto* auto_detect = d.Get<QCheckBox>("CheckBox1");
  // Automatic detection starts checked, which greys the address, the port and the list, but not
  // the proxy credentials.
  ASSERT_TRUE(auto_detect->isChecked());
  for (const char* name : {"ProxyServer", "ProxyPort"}) {
    EXPECT_FALSE(d.Get<QLineEdit>(name)->isEnabled()) << name;
    EXPECT_FALSE(d.LabelOf(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(d.Get<QPlainTextEdit>("Memo1")->isEnabled());
  EXPECT_TRUE(d.Get<QLineEdit>("ProxyUsername")->isEnabled());
  EXPECT_TRUE(d.Get<QLineEdit>("ProxyPassword")->isEnabled());

  d.Click("CheckBox1");
  EXPECT_TRUE(d.Get<QLineEdit>("ProxyServer")->isEnabled());
  EXPECT_TRUE(d.LabelOf("ProxyServer")->isEnabled());
  d.Type("ProxyServer", "proxy.example");
  d.Click("Button3");  // proxy defaults: automatic again, fields emptied
  EXPECT_TRUE(auto_detect->isChecked());
  EXPECT_EQ(d.Get<QLineEdit>("ProxyServer")->text(), "");
  EXPECT_FALSE(d.Get<QLineEdit>("ProxyServer")->isEnabled());
}

TEST(ConfigurationDialog, ClosingTheWindowIsCancel) {
  Shown d;
  d.Type("Server", "dms.example");
  // Closing the window acts as cancel: on_closed fires once, the form closes, nothing is written
  // and the exit code is 0.
  d.dialog->close();
  EXPECT_EQ(d.closed, 1);
  EXPECT_TRUE(d.form.closed());
  EXPECT_TRUE(d.t.user.writes.empty());
  EXPECT_EQ(d.t.ui.exit_code, 0);
}

}  // namespace
}  // namespace tessary::qt
