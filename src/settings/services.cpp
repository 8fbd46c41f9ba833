/*
 * Builds the run's settings, language and log on the injected ports, keeps those ports, and gives
 * the helpers that end the run, wait with the window pumping, set the status line and move the
 * progress window between screen and notification area.
 */
#include "settings/services.h"

#include "base/exit.h"
#include "base/text.h"

namespace tessary {

// Members are built in declaration order, and settings comes before lang and log because both take
// it.
Services::Services(Ui& ui, Hive& user_hive, Hive& machine_hive, Clock& clock, Env& env, Files& files,
                   NumberFormat number_format, FolderCreator create_folder_path, Keyring* keyring)
    : settings(user_hive, machine_hive, keyring),
      lang(settings),
      log(settings, ui, clock, files, number_format, std::move(create_folder_path)),
      ui_(ui),
      clock_(clock),
      env_(env),
      files_(files),
      number_format_(number_format) {
  // The log exists only after settings, so the failure sink is wired here and not in the settings'
  // initialiser.
  settings.ReportFailuresTo(log);
}

void GiveUp(Services& services, const std::string& message) {
  services.log.BeginFatalExit();
  services.log.LogLine("GiveUp: " + message);
  services.ui().ErrorBox(services.lang.LangText("Fout", "Error"), services.log.Mask(message));
  throw ProcessExit{kExitFatal};
}

void Delay(Services& services, int milliseconds) {
  // Rounds up to whole 10 ms steps: 25 ms sleeps three times, and zero or less returns at once
  // without pumping.
  for (int remaining = milliseconds; remaining > 0; remaining -= 10) {
    services.clock().Sleep(std::chrono::milliseconds(10));
    services.ui().Pump();
  }
}

void SetStatus(Services& services, const std::string& dutch, const std::string& english) {
  services.ui().SetStatus(services.lang.LangText(dutch, english));
  services.ui().Pump();
}

void ShowProgressWindow(Services& services) {
  services.ui().ShowFromTray();
  services.ui().SetWindowLeft(kOnScreenLeft);
  services.ui().SetWindowVisible(true);
}

void HideProgressWindow(Services& services, const std::string& tip) {
  services.ui().SetWindowVisible(false);
  services.ui().HideToTray(std::string(FirstCharacters(tip, kTipLimit)));
}

}  // namespace tessary
