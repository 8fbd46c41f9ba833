/*
 * Tests the Qt adapter QtUi by driving its real window, tray menu, message boxes and folder
 * dialogs. Each test builds an Adapter, which hands QtUi a fixed argv and a language callback that
 * reads the Adapter's own field, so a test can switch language between calls. Modal calls block
 * their caller, so each answer is queued beforehand with QTimer::singleShot(0, ...). The queued
 * lambda runs inside the modal's own event loop, finds the active modal widget and presses a
 * button or accepts the dialog. Run is tested for ending through Quit and through the window being
 * closed during a session.
 */
#include "platform/qt/qt_ui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <filesystem>

#include "app/version.h"
#include "base/exit.h"
#include "core/agent.h"
#include "platform/qt/progress_window.h"
#include "settings/form2.h"
#include "support/sandbox.h"

namespace tessary::qt {
namespace {

// The argc, name and argv members are declared before ui, so they are constructed before it and
// destroyed after it. The lambda captures this, so assigning to language changes what QtUi reads
// the next time it asks.
struct Adapter {
  int argc = 1;
  // A writable array rather than a string literal, so argv can hold char* without casting away
  // const; 16 bytes fit the 13 characters and the terminator.
  char name[16] = "tessary-agent";
  // Null-terminated, as argv[argc] must be.
  char* argv[2] = {name, nullptr};
  std::string language = "nl";
  QtUi ui{argc, argv, [this] { return language; }};
};

// Answers the next modal box by clicking the button with `text`, recording the box's buttons.
void AnswerNextBox(const QString& text, QStringList* buttons, QString* box_text = nullptr) {
  // A zero delay runs the lambda on the next event-loop pass, which is inside the box's own loop
  // once the caller has opened it. The capture is by value, so the pointers themselves outlive
  // this function, but the caller must keep buttons and box_text alive until the box is answered.
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    if (box_text != nullptr) *box_text = box->text();
    // Every button is recorded before any is clicked, so the list is complete even though the
    // click closes the box.
    for (QAbstractButton* button : box->buttons()) buttons->push_back(button->text());
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == text) button->click();
    }
  });
}

TEST(QtUi, ProgressWindowShowsStatusAmountsAndBar) {
  Adapter a;
  ProgressWindow& window = a.ui.window();
  // 426 by 107 is the window's size straight after construction.
  EXPECT_EQ(window.size(), QSize(426, 107));
  a.ui.SetCaption("Tessary automatische transport agent [1.2.3.4]");
  a.ui.SetStatus("Ophalen...");
  a.ui.SetProgressText("1.024 KB van 10.000 KB");
  a.ui.SetProgressBarVisible(true);
  a.ui.SetProgressRange(0, 100);
  a.ui.SetProgressPosition(42);
  EXPECT_EQ(window.windowTitle(), "Tessary automatische transport agent [1.2.3.4]");
  EXPECT_EQ(window.Label1()->text(), "Ophalen...");
  EXPECT_EQ(window.Progress()->text(), "1.024 KB van 10.000 KB");
  EXPECT_EQ(window.ProgressBar1()->value(), 42);
  EXPECT_EQ(a.ui.ProgressMaximum(), 100);

  // Off-screen is not shown at all; the session's place is on the screen at the design height.
  a.ui.SetWindowLeft(kOffScreenLeft);
  // Visibility is asked for while the left edge is off-screen, and the widget stays hidden; only
  // moving the left edge on-screen afterwards shows it.
  a.ui.SetWindowVisible(true);
  EXPECT_FALSE(window.isVisible());
  a.ui.SetWindowLeft(kOnScreenLeft);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.pos(), QPoint(kOnScreenLeft, kWindowTop));
}

// Confirm's buttons follow the language callback: "nl" gives Annuleren and "uk" gives Cancel,
// while OK is the same in both.
TEST(QtUi, BoxesSpeakTheCurrentLanguage) {
  Adapter a;
  QStringList buttons;
  AnswerNextBox("Annuleren", &buttons);
  EXPECT_FALSE(a.ui.Confirm("Doorgaan?"));
  EXPECT_EQ(buttons, (QStringList{"OK", "Annuleren"}));

  // Assigning the field is enough, because the callback reads it when the next box is built.
  a.language = "uk";
  buttons.clear();
  QString text;
  AnswerNextBox("OK", &buttons, &text);
  EXPECT_TRUE(a.ui.Confirm("Go on?"));
  EXPECT_EQ(buttons, (QStringList{"OK", "Cancel"}));
  EXPECT_EQ(text, "Go on?");

  buttons.clear();
  AnswerNextBox("OK", &buttons, &text);
  // ErrorBox has a single OK button, and its text comes back unchanged, tags included.
  a.ui.ErrorBox("Error", "<b>not markup</b>");
  EXPECT_EQ(buttons, QStringList{"OK"});
  EXPECT_EQ(text, "<b>not markup</b>");
}

TEST(QtUi, FolderDialogGivesTheChosenFolderOrNothing) {
  Adapter a;
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Projecten");
  QString title;
  // Capturing by reference is sound here because SelectFolder blocks until this lambda has run and
  // the dialog has closed.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    dialog->setDirectory(QString::fromStdString(dir.path()));
    dialog->selectFile(QString::fromStdString(dir / "Projecten"));
    QMetaObject::invokeMethod(dialog, "accept");  // as the Choose button does
  });
  EXPECT_EQ(a.ui.SelectFolder("Kies een map"), dir / "Projecten");
  EXPECT_EQ(title, "Kies een map");

  // Closing the dialog without accepting it is the cancel path, and SelectFolder then gives
  // std::nullopt.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_EQ(a.ui.SelectFolder("Kies een map"), std::nullopt);

  // A script's folder choice opens at its start folder with the current choice selected.
  std::filesystem::create_directories(dir / "Projecten/Oud");
  QString opened_at;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    opened_at = dialog->directory().absolutePath();
    QMetaObject::invokeMethod(dialog, "accept");
  });
  // Accepting without selecting anything returns the current choice, which ChooseFolder
  // preselected in the folder it opened at.
  EXPECT_EQ(a.ui.ChooseFolder("Kies een map", dir / "Projecten", dir / "Projecten/Oud"),
            dir / "Projecten/Oud");
  EXPECT_EQ(opened_at.toStdString(), dir / "Projecten");
}

TEST(QtUi, DoneEditingIsOneRequestPerClick) {
  Adapter a;
  a.language = "uk";
  QMenu& menu = a.ui.tray_menu();
  // The menu is never popped up, so aboutToShow is emitted by hand. The second emission, after the
  // switch to "nl", is what changes the action's text.
  Q_EMIT menu.aboutToShow();
  QAction* done = menu.findChild<QAction*>("DoneEditing");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->text(), "Done editing");
  // TakeDoneRequest is take-once: it is false before any click, true once after a trigger, and
  // false again on the next call.
  EXPECT_FALSE(a.ui.TakeDoneRequest());
  done->trigger();
  EXPECT_TRUE(a.ui.TakeDoneRequest());
  EXPECT_FALSE(a.ui.TakeDoneRequest());
  a.language = "nl";
  Q_EMIT menu.aboutToShow();
  EXPECT_EQ(done->text(), "Klaar met bewerken");
}

TEST(QtUi, HiddenWhileTheUserWorks) {
  Adapter a;
  a.ui.SetCaption("caption");
  a.ui.SetWindowLeft(kOnScreenLeft);
  a.ui.SetWindowVisible(true);
  a.ui.SetWindowVisible(false);
  a.ui.HideToTray("Wachten... a.doc");
  // The offscreen platform may or may not offer a notification area, so both outcomes are
  // accepted.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_TRUE(a.ui.tray().isVisible());
    EXPECT_EQ(a.ui.tray().toolTip(), "Wachten... a.doc");
  } else {
    // No notification area: the window waits minimised with the tip as its title.
    EXPECT_TRUE(a.ui.minimised_for_tray());
    EXPECT_EQ(a.ui.window().windowTitle(), "Wachten... a.doc");
  }
  // ShowFromTray hides the tray icon and puts back the caption set before HideToTray. The window
  // shows again, not minimised, once visibility is asked for.
  a.ui.ShowFromTray();
  a.ui.SetWindowVisible(true);
  EXPECT_FALSE(a.ui.tray().isVisible());
  EXPECT_EQ(a.ui.window().windowTitle(), "caption");
  EXPECT_TRUE(a.ui.window().isVisible());
  EXPECT_FALSE(a.ui.window().isMinimized());
}

TEST(QtUi, RunTicksUntilQuit) {
  Adapter a;
  int ticks = 0;
  // Run calls the tick repeatedly with a 0 ms interval until Quit, and the code handed to Quit is
  // what Run returns. Quit is called on the third tick, and ticks ends at exactly 3, so no tick
  // runs after Quit.
  const int code = a.ui.Run(
      [&] {
        if (++ticks == 3) a.ui.Quit(kExitSessionError);
      },
      std::chrono::milliseconds(0));
  EXPECT_EQ(code, kExitSessionError);
  EXPECT_EQ(ticks, 3);
}

TEST(QtUi, ClosingTheWindowDuringTheSessionEndsItAtTheNextPump) {
  Adapter a;
  a.ui.SetWindowLeft(kOnScreenLeft);
  a.ui.SetWindowVisible(true);
  bool unwound = false;
  // The closed window is noticed by the next Pump, which throws ProcessExit. The catch only
  // records this and rethrows, so Run still sees the exit and returns kExitOk.
  const int code = a.ui.Run(
      [&] {
        a.ui.window().close();
        try {
          a.ui.Pump();
        } catch (const ProcessExit&) {
          unwound = true;
          throw;
        }
      },
      std::chrono::milliseconds(0));
  EXPECT_TRUE(unwound);
  EXPECT_EQ(code, kExitOk);
  EXPECT_FALSE(a.ui.window().isVisible());
}

TEST(QtUi, ConfigurationDialogReturnsWhenClosed) {
  Adapter a;
  testing::TestAgent t;
  TForm2 form(*t.agent, VersionText());
  form.FormCreate();
  // TForm2 and its Button2 are found by object name among the visible top-level widgets. The click
  // closes the form, ShowConfiguration then returns, and nothing has been written to the user
  // hive.
  QTimer::singleShot(0, [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "TForm2" && widget->isVisible()) {
        widget->findChild<QPushButton*>("Button2")->click();
      }
    }
  });
  a.ui.ShowConfiguration(form);
  EXPECT_TRUE(form.closed());
  EXPECT_TRUE(t.user.writes.empty());
}

}  // namespace
}  // namespace tessary::qt
