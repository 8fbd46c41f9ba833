#pragma once
// The one context object of a run: the ports to the outside world and everything the agent keeps
// for the life of the process. `main` builds one; every test builds its own. The modules below it
// (files, settings) take its narrower `Services` view.
#include <string>
#include <vector>

#include "core/client_state.h"
#include "core/remote_files.h"
#include "core/script_table.h"
#include "core/session_state.h"
#include "platform/dde.h"
#include "platform/desktop.h"
#include "platform/net.h"
#include "platform/processes.h"
#include "settings/services.h"

namespace tessary {

struct Ports {
  Ui& ui;
  Hive& user_hive;
  Hive& machine_hive;
  Clock& clock;
  Env& env;
  Files& files;
  Net& net;
  Processes& processes;
  Desktop& desktop;
  Dde& dde;
  NumberFormat number_format{};
  Keyring* keyring = nullptr;  // none: secret settings stay in the user's settings file
};

class Agent : public Services {
 public:
  // `args` are the process's parameters; args[0] is the program path.
  Agent(const Ports& ports, std::vector<std::string> args);

  Net& net() { return net_; }
  Processes& processes() { return processes_; }
  Desktop& desktop() { return desktop_; }
  Dde& dde() { return dde_; }

  const std::vector<std::string>& args() const { return args_; }

  SessionState session;
  ClientState gateway;  // transfer display counts and the HTTP clients of the request attempts
  RemoteFileTable remote_files;
  ScriptTable script;  // the command script of "advanced" and "localadvanced"

 private:
  Net& net_;
  Processes& processes_;
  Desktop& desktop_;
  Dde& dde_;
  std::vector<std::string> args_;
};

}  // namespace tessary
