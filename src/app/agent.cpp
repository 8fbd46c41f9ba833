/*
 * Builds a run's context from its ports and gives the shared helpers that stop the run, wait and
 * set the status line through them.
 */
#include "app/agent.h"

#include <stdexcept>

#include "app/exit.h"

namespace tessary {

// Members are built in declaration order, so `settings` exists before `lang` reads it.
Agent::Agent(const Ports& ports, std::vector<std::string> args)
    : settings(ports.user_hive, ports.machine_hive),
      lang(settings),
      log(*this),
      ports_(ports),
      args_(std::move(args)) {}

// The network and process ports are optional pointers in Ports; asking for one that was not given
// throws logic_error.
Net& Agent::net() {
  if (ports_.net == nullptr) throw std::logic_error("no network port was given to this agent");
  return *ports_.net;
}

Processes& Agent::processes() {
  if (ports_.processes == nullptr) throw std::logic_error("no process port was given to this agent");
  return *ports_.processes;
}

// Logs first, then shows the masked message, then throws ProcessExit with the fatal code so the
// caller's stack unwinds.
void GiveUp(Agent& agent, const std::string& message) {
  agent.log.BeginFatalExit();
  agent.log.LogLine("GiveUp: " + message);
  agent.ui().ErrorBox(agent.lang.LangText("Fout", "Error"), agent.log.Mask(message));
  throw ProcessExit{kExitFatal};
}

void Delay(Agent& agent, int milliseconds) {
  // The wait rounds up to whole 10 ms steps: 25 ms runs three steps (25, 15, 5), and zero or less
  // runs none.
  for (int remaining = milliseconds; remaining > 0; remaining -= 10) {
    agent.clock().Sleep(std::chrono::milliseconds(10));
    agent.ui().Pump();
  }
}

void SetStatus(Agent& agent, const std::string& dutch, const std::string& english) {
  agent.ui().SetStatus(agent.lang.LangText(dutch, english));
  agent.ui().Pump();
}

}  // namespace tessary
