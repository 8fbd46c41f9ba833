// tessary-screenshots OUTDIR: writes a PNG of each window and dialog of the desktop interface, in
// Dutch (*-nl.png) and English (*-en.png), drawn by the same code the agent shows them with. Runs on
// any Qt platform; scripts/screenshots.sh uses the offscreen one.
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/version.h"
#include "platform/headless/headless_ui.h"
#include "platform/posix/ini_hive.h"
#include "platform/qt/configuration_dialog.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/progress_window.h"
#include "settings/form2.h"
#include "settings/services.h"

namespace {

using namespace tessary;

// One pass of screenshots: `code` goes into the sample settings and the dialog builders, and
// `suffix` goes into the file names, so the "uk" pass in main writes *-en.png files.
struct Language {
  std::string code;    // the agent's: "nl" or "uk"
  std::string suffix;  // of the file names
};

// Writes each widget to the output folder and records any failed write, so the remaining shots are
// still taken and main can still return 1 at the end.
class Shots {
 public:
  explicit Shots(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The widget is shown and pending events are processed before grab(), so the picture has its
  // final layout; "tray-menu" in the English pass becomes tray-menu-en.png.
  void Save(QWidget& widget, const std::string& name, const Language& language) {
    widget.show();
    QApplication::processEvents();
    const std::string path = (folder_ / (name + "-" + language.suffix + ".png")).string();
    if (!widget.grab().save(QString::fromStdString(path))) {
      std::cerr << "cannot write " << path << std::endl;
      failed_ = true;
    }
    // Hidden again so the next shot in the pass starts with only its own widget showing.
    widget.hide();
  }
  bool failed() const { return failed_; }

 private:
  std::filesystem::path folder_;
  // Once set, this is never cleared, so one failed write anywhere makes the whole run fail.
  bool failed_ = false;
};

// The run's services with settings as a user might have them, in a folder of its own.
struct SampleAgent {
  // Only user.ini receives values; machine.ini is named but never written here, and the "Language"
  // entry takes the code of the current pass.
  SampleAgent(const std::filesystem::path& folder, const Language& language)
      : user(folder / "user.ini"), machine(folder / "machine.ini") {
    const std::pair<const char*, const char*> settings[] = {
        {"init", "yes"},
        {"Language", language.code.c_str()},
        {"Server", "dms.example.org:8443"},
        {"UserName", "jan.jansen"},
        {"Key", "0f3a9c41d2"},
        {"secondstowaitforapplication", "7"},
        {"AutoDetect", "no"},
        {"ProxyServer", "proxy.example.org"},
        {"ProxyPort", "3128"},
        {"ProxyUsername", "jjansen"},
        {"ProxyPassword", "not-shown"},
        {"BasicAuthentication", "yes"},
        {"NoProxyFor", "intranet.example.org;wiki.example.org"},
        {"Debug", "yes"},
        {"Debuglog", "/home/jan/tessary/debug.log"},
        {"DeleteDelay", "2"},
    };
    // Each pair is written under kSettingsKey in the user hive, overwriting any earlier value of
    // that name.
    for (const auto& [name, value] : settings) user.Write(kSettingsKey, name, value);
  }
  // Members are initialised in declaration order, so `services`, declared last, can take
  // references to the hives, clock, env, files and ui above it; moving it up would hand it
  // unconstructed members.
  IniHive user, machine;
  MapEnv env;
  std::unique_ptr<Clock> clock = MakeSystemClock(1);
  std::unique_ptr<Files> files = MakePosixFiles();
  // Receives whatever HeadlessUi writes, so nothing reaches the console during the run.
  std::ostringstream ignored;
  HeadlessUi ui{*clock, ignored, ""};
  // No logs are written here, so no folder is ever created for one.
  Services services{ui, user, machine, *clock, env, *files, NumberFormat{}, [](const std::string&) {}};
};

// The sample numbers agree with each other: 4,096 KB of 10,240 KB is 40 percent, the value set on
// the 0 to 100 bar.
void ProgressWindows(Shots& shots, const Language& language) {
  const bool dutch = language.code == "nl";
  qt::ProgressWindow window;
  const std::string version = VersionText();
  window.setWindowTitle(QString::fromStdString(dutch
                                                   ? "Tessary automatische transport agent [" + version + "]"
                                                   : "Tessary automatic transfer agent [" + version + "]"));
  window.Label1()->setText(dutch ? "Ophalen..." : "Downloading...");
  window.Progress()->setText(dutch ? "HTTPS 4.096 KB van 10.240 KB" : "HTTPS 4,096 KB of 10,240 KB");
  window.ProgressBar1()->setRange(0, 100);
  window.ProgressBar1()->setValue(40);
  window.ProgressBar1()->setVisible(true);
  shots.Save(window, "progress-window", language);

  // A menu holding just the one action whose text comes from DoneEditingText for the pass's
  // language.
  QMenu menu;
  menu.addAction(qt::DoneEditingText(language.code));
  shots.Save(menu, "tray-menu", language);
}

// Each call builds a fresh SampleAgent in the pass's scratch folder. FormCreate runs on the form
// before the dialog is built around it.
void ConfigurationDialog(Shots& shots, const Language& language, const std::filesystem::path& folder) {
  SampleAgent sample(folder, language);
  TForm2 form(sample.services, VersionText());
  form.FormCreate();
  qt::ConfigurationDialog dialog(form);
  const char* pages[] = {"configuration-general", "configuration-proxy", "configuration-debugging"};
  // The bound of 3 matches the three names in `pages`; tab i is made current before its shot.
  for (int i = 0; i < 3; ++i) {
    dialog.PageControl1()->setCurrentIndex(i);
    shots.Save(dialog, pages[i], language);
  }
}

// Three short boxes, one of each kind, then an error box with several lines to show how long text
// is laid out.
void Boxes(Shots& shots, const Language& language) {
  const bool dutch = language.code == "nl";
  auto message =
      qt::MakeBox(qt::BoxKind::kMessage, kApplicationTitle,
                  dutch ? "Waarschuwing: Het pad voor het debuglog is ongeldig en wordt niet bewaard!"
                        : "Warning: The path for the debuglog is invalid and will not be saved!",
                  language.code);
  shots.Save(*message, "message-box", language);
  auto confirm = qt::MakeBox(qt::BoxKind::kConfirm, kApplicationTitle,
                             dutch ? "Het document is gereserveerd door jan.jansen. Wilt u het toch wijzigen?"
                                   : "The document is locked by jan.jansen. Do you want to change it anyway?",
                             language.code);
  shots.Save(*confirm, "confirmation-box", language);
  auto error = qt::MakeBox(
      qt::BoxKind::kError, dutch ? "Fout" : "Error",
      dutch ? "Kan geen verbinding maken met de server (Fout #2)" : "Failed to connect to server (Error #2)",
      language.code);
  shots.Save(*error, "error-box", language);
  const std::string lines =
      dutch ? "Het uploaden naar Tessary is mislukt. Uw bestand is nu tijdelijk lokaal opgeslagen.\n"
              "Sluit dit venster en wijzig het bestand opnieuw vanuit Tessary DMS.\n"
              "Het lokale bestand wordt geopend. Sluit vervolgens het bestand.\n"
              "Indien het uploaden opnieuw mislukt, waarschuw dan uw systeembeheerder. (Fout #13)"
            : "Uploading has failed. Close this window, and re-edit the document from Tessary DMS.\n"
              "The local file will be opened. Close the file.\n"
              "When the uploading fails again, please contact your system administrator. (Error #13)";
  auto long_error = qt::MakeBox(qt::BoxKind::kError, dutch ? "Fout" : "Error", lines, language.code);
  shots.Save(*long_error, "error-box-long", language);
}

void FolderDialog(Shots& shots, const Language& language, const std::filesystem::path& folder) {
  // Loads Qt's own translations for the stock buttons of the file dialog; if the file is not
  // found, the dialog stays untranslated and the shot is still taken.
  QTranslator translator;
  if (translator.load(language.code == "nl" ? "qtbase_nl" : "qtbase_en",
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&translator);
  }
  // Sample subfolders, so the dialog lists some content rather than an empty folder.
  std::filesystem::create_directories(folder / "Documenten" / "Projecten");
  std::filesystem::create_directories(folder / "Tekeningen");
  auto dialog = qt::MakeFolderDialog(language.code == "nl" ? "Kies een map" : "Select a folder",
                                     QString::fromStdString(folder.string()));
  // The same widget on every desktop, so that the picture shows what is checked here.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // The folder is read in the background: wait (at most 5 s) until it is listed.
  if (auto* model = dialog->findChild<QFileSystemModel*>()) {
    // The loop ends on whichever comes first, the model reporting the folder as loaded or the 5 s
    // timer. Without a model there is no wait at all.
    QEventLoop loop;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    dialog->show();
    loop.exec();
  }
  shots.Save(*dialog, "folder-dialog", language);
  // Removed so the next language pass does not keep this pass's translations.
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace

// Returns 2 on bad usage, and 1 when the scratch folder cannot be made or any picture could not be
// written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tessary-screenshots OUTDIR" << std::endl;
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(kApplicationTitle);
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  // mkdtemp replaces the XXXXXX in place, which is why it is given the string's writable buffer.
  std::string scratch_template = (std::filesystem::temp_directory_path() / "tessary-shots-XXXXXX").string();
  if (mkdtemp(scratch_template.data()) == nullptr) return 1;
  const std::filesystem::path scratch = scratch_template;

  Shots shots(out);
  // Each language gets its own scratch subfolder, so the Dutch pass's settings and folders never
  // show up in the English pictures.
  for (const Language& language : {Language{"nl", "nl"}, Language{"uk", "en"}}) {
    std::filesystem::create_directories(scratch / language.suffix);
    ProgressWindows(shots, language);
    ConfigurationDialog(shots, language, scratch / language.suffix);
    Boxes(shots, language);
    FolderDialog(shots, language, scratch / language.suffix / "home");
  }
  // The error_code overload keeps a failed cleanup from throwing, so it cannot change the exit
  // status.
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return shots.failed() ? 1 : 0;
}
