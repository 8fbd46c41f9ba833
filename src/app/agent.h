#pragma once
// The one context object of a run: the ports to the outside world and everything the agent keeps
// for the life of the process. `main` builds one; every test builds its own.
#include <string>
#include <vector>

#include "app/session_state.h"
#include "gateway/gateway.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/hive.h"
#include "platform/locale.h"
#include "platform/ui.h"
#include "settings/lang.h"
#include "settings/log.h"
#include "settings/settings.h"

namespace tessary {

class Net;
class Processes;

struct Ports {
  Ui& ui;
  Hive& user_hive;
  Hive& machine_hive;
  Clock& clock;
  Env& env;
  Files& files;
  Net* net = nullptr;
  Processes* processes = nullptr;
  NumberFormat number_format{};
};

class Agent {
 public:
  // `args` are the process's parameters; args[0] is the program path.
  Agent(const Ports& ports, std::vector<std::string> args);
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  Ui& ui() { return ports_.ui; }
  Clock& clock() { return ports_.clock; }
  Env& env() { return ports_.env; }
  Files& files() { return ports_.files; }
  Net& net();
  Processes& processes();
  const NumberFormat& number_format() const { return ports_.number_format; }

  const std::vector<std::string>& args() const { return args_; }

  SessionState session;
  Settings settings;
  Lang lang;
  Log log;
  Gateway gateway;  // transfer display counts and the HTTP clients of the request attempts

 private:
  Ports ports_;
  std::vector<std::string> args_;
};

// The application's title, used for the standard error box.
inline constexpr const char* kApplicationTitle = "Tessary transfer agent";

// Logs, shows the message in an error box and ends the process with a failure status.
[[noreturn]] void GiveUp(Agent& agent, const std::string& message);

// Waits while keeping the window responsive (10 ms steps through the clock).
void Delay(Agent& agent, int milliseconds);

// Sets the status line and lets the window repaint.
void SetStatus(Agent& agent, const std::string& dutch, const std::string& english);

}  // namespace tessary
