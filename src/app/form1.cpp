/*
 * Runs one agent session from a UI timer. FormCreate puts the window off-screen, sets the caption
 * and marks the session as waiting. RunAgent then hands the form's timer to the UI loop every 50
 * ms. The timer turns waittostart into doit on one tick and runs DoItAll on the next. A
 * ProcessExit thrown anywhere inside becomes the loop's quit code.
 */
#include "app/form1.h"

#include <exception>

#include "app/session_driver.h"
#include "app/version.h"
#include "base/exit.h"
#include "core/agent.h"

namespace tessary {

void TForm1::FormCreate() {
  agent_.ui().SetWindowLeft(kOffScreenLeft);
  const std::string version = VersionText();
  agent_.ui().SetCaption(agent_.lang.LangText("Tessary automatische transport agent [" + version + "]",
                                              "Tessary automatic transfer agent [" + version + "]"));
  agent_.session.RunState = "waittostart";
}

void TForm1::Timer1Timer() {
  SessionState& s = agent_.session;
  if (s.RunState == "waittostart") {
    s.RunState = "doit";
    return;
  }
  if (s.RunState != "doit") return;
  // Busy is set before the work, so every later tick fails the doit test and returns at once,
  // during DoItAll and after it.
  s.RunState = "busy";
  s.ChangedFiles = 0;
  s.FailureCount = 0;
  s.UploadStarted = false;
  try {
    agent_.log.LogProfile(std::string(61, '-'));
    agent_.log.LogProfile("Before call 2 DoItAll");
    DoItAll(agent_);
    agent_.log.LogProfile("After call 2 DoItAll");
  } catch (const ProcessExit& exit) {
    agent_.ui().Quit(exit.code);
  } catch (const std::exception& error) {
    // An error nobody handled stops the session: shown, nothing unlocked or cleaned.
    agent_.log.LogLine("Error: " + std::string(error.what()));
    agent_.ui().ErrorBox(kApplicationTitle, agent_.log.Mask(error.what()));
    agent_.ui().Quit(kExitSessionError);
  }
}

void TForm1::Show() {
  ShowProgressWindow(agent_);
}

void TForm1::Hide(const std::string& message) {
  HideProgressWindow(agent_, message);
}

void TForm1::FormClose() {
  throw ProcessExit{kExitOk};
}

int RunAgent(Agent& agent) {
  TForm1 form(agent);
  form.FormCreate();
  return agent.ui().Run([&form] { form.Timer1Timer(); }, std::chrono::milliseconds(50));
}

}  // namespace tessary
