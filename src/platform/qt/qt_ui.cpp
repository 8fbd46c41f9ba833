#include "platform/qt/qt_ui.h"

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <utility>

#include "base/exit.h"
#include "platform/configuration_form.h"
#include "platform/gui.h"
#include "platform/qt/configuration_dialog.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/logo.h"
#include "platform/qt/progress_window.h"

namespace tessary {

std::unique_ptr<Ui> MakeGraphicalUi(int& argc, char** argv, std::function<std::string()> language) {
  return std::make_unique<qt::QtUi>(argc, argv, std::move(language));
}

namespace qt {
namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

QtUi::QtUi(int& argc, char** argv, std::function<std::string()> language) : language_(std::move(language)) {
  if (QApplication::instance() == nullptr) own_app_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName("tessary-agent");
  QApplication::setApplicationDisplayName(kApplicationTitle);
  QApplication::setWindowIcon(AppIcon());
  // The agent ends when its session does, not when its last window closes: the progress window is
  // hidden while the user edits, and the configuration dialog closes before the run is over.
  QApplication::setQuitOnLastWindowClosed(false);

  window_ = std::make_unique<ProgressWindow>();
  window_->on_close = [this] { UserClosedWindow(); };
  tray_menu_ = std::make_unique<QMenu>();
  QAction* done = tray_menu_->addAction(QString());
  done->setObjectName("DoneEditing");
  QObject::connect(done, &QAction::triggered, [this] { RequestDone(); });
  QObject::connect(tray_menu_.get(), &QMenu::aboutToShow,
                   [this, done] { done->setText(DoneEditingText(language_())); });
  window_->on_context_menu = [this](const QPoint& where) { tray_menu_->popup(where); };
  tray_ = std::make_unique<QSystemTrayIcon>(AppIcon());
  tray_->setContextMenu(tray_menu_.get());
  done->setText(DoneEditingText(language_()));
}

QtUi::~QtUi() {
  tray_->hide();
  tray_.reset();
  tray_menu_.reset();
  window_.reset();
}

void QtUi::SetCaption(const std::string& text) {
  caption_ = text;
  window_->setWindowTitle(Q(text));
}
void QtUi::SetStatus(const std::string& text) {
  window_->Label1()->setText(Q(text));
}
void QtUi::SetProgressText(const std::string& text) {
  window_->Progress()->setText(Q(text));
}

void QtUi::SetProgressBarVisible(bool visible) {
  bar_visible_ = visible;
  window_->ProgressBar1()->setVisible(visible);
}

void QtUi::SetProgressRange(int minimum, int maximum) {
  window_->ProgressBar1()->setRange(minimum, maximum);
}
int QtUi::ProgressMaximum() const {
  return window_->ProgressBar1()->maximum();
}
void QtUi::SetProgressPosition(int position) {
  window_->ProgressBar1()->setValue(position);
}

void QtUi::SetWindowLeft(int left) {
  left_ = left;
  Place();
}

void QtUi::SetWindowVisible(bool visible) {
  visible_ = visible;
  Place();
}

// The left edge the core gives is a Windows screen position: the far-away one means "off-screen",
// which on a desktop with a window manager is a window not shown at all (it would be pulled back
// onto the screen, or at least appear in the task bar). Any other place is kept inside the screen.
void QtUi::Place() {
  if (!visible_ || left_ >= kOffScreenLeft) {
    window_->hide();
    return;
  }
  QPoint place(left_, kWindowTop);
  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - window_->width())));
    place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - window_->height())));
  }
  window_->move(place);
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
}

void QtUi::HideToTray(const std::string& tip) {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_->setToolTip(Q(tip));
    tray_->show();
    return;
  }
  // A desktop without a notification area: the window waits minimised, with the tip as its title,
  // and its context menu still offers "Done editing".
  minimised_for_tray_ = true;
  window_->setWindowTitle(Q(tip));
  window_->move(std::max(left_, 0), kWindowTop);
  window_->showMinimized();
}

void QtUi::ShowFromTray() {
  tray_->hide();
  if (std::exchange(minimised_for_tray_, false)) window_->setWindowTitle(Q(caption_));
}

void QtUi::UseLanguage() {
  const std::string language = language_();
  if (language == translated_language_) return;
  // Qt's own texts (file dialog, standard buttons) follow the agent's language.
  QCoreApplication::removeTranslator(&translator_);
  if (translator_.load(language == "nl" ? "qtbase_nl" : "qtbase_en",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&translator_);
  }
  translated_language_ = language;
}

void QtUi::MessageBox(const std::string& text) {
  UseLanguage();
  MakeBox(BoxKind::kMessage, kApplicationTitle, text, language_())->exec();
}

void QtUi::ErrorBox(const std::string& title, const std::string& text) {
  UseLanguage();
  MakeBox(BoxKind::kError, title, text, language_())->exec();
}

bool QtUi::Confirm(const std::string& text) {
  UseLanguage();
  auto box = MakeBox(BoxKind::kConfirm, kApplicationTitle, text, language_());
  box->exec();
  return box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
}

std::optional<std::string> QtUi::SelectFolder(const std::string& prompt) {
  return ChooseFolder(prompt, QDir::homePath().toStdString(), "");
}

std::optional<std::string> QtUi::ChooseFolder(const std::string& prompt, const std::string& top,
                                              const std::string& initial) {
  UseLanguage();
  auto dialog = MakeFolderDialog(prompt, QDir(Q(top)).absolutePath());
  if (!initial.empty()) dialog->selectFile(Q(initial));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  return dialog->selectedFiles().front().toStdString();
}

void QtUi::ShowConfiguration(ConfigurationForm& form) {
  UseLanguage();
  ConfigurationDialog dialog(form);
  QEventLoop loop;
  dialog.on_closed = [&loop] { loop.quit(); };
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  if (!form.closed() && !quit_) loop.exec();
}

bool QtUi::TakeDoneRequest() {
  return std::exchange(done_requested_, false);
}

void QtUi::UserClosedWindow() {
  window_->hide();
  // Inside the session the core unwinds from its next pump; between sessions the run just ends.
  if (in_tick_) {
    close_requested_ = true;
  } else {
    Quit(kExitOk);
  }
}

void QtUi::Pump() {
  QCoreApplication::processEvents();
  if (std::exchange(close_requested_, false)) throw ProcessExit{kExitOk};
}

int QtUi::Run(const std::function<void()>& tick, std::chrono::milliseconds interval) {
  if (quit_) return exit_code_;
  QTimer timer;
  timer.setInterval(interval);
  QObject::connect(&timer, &QTimer::timeout, [this, &tick] {
    in_tick_ = true;
    try {
      tick();
    } catch (const ProcessExit& exit) {
      // A close request that reached the last pump of the session.
      Quit(exit.code);
    }
    in_tick_ = false;
    if (std::exchange(close_requested_, false)) Quit(kExitOk);
  });
  timer.start();
  running_ = true;
  QApplication::exec();
  running_ = false;
  return exit_code_;
}

void QtUi::Quit(int exit_code) {
  if (quit_) return;
  quit_ = true;
  exit_code_ = exit_code;
  if (running_) QCoreApplication::exit(exit_code);
}

}  // namespace qt
}  // namespace tessary
