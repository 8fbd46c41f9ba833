/*
 * Builds the run's Agent from its ports. The Services base gets the shared ports plus a
 * folder-creating callback that captures this agent; the remaining ports and the arguments are
 * kept as members.
 */
#include "core/agent.h"

#include "files/folders.h"

namespace tessary {

Agent::Agent(const Ports& ports, std::vector<std::string> args)
    : Services(
          ports.ui, ports.user_hive, ports.machine_hive, ports.clock, ports.env, ports.files,
          ports.number_format, [this](const std::string& folder) { CreateFolderPath(*this, folder); },
          ports.keyring),
      net_(ports.net),
      processes_(ports.processes),
      desktop_(ports.desktop),
      dde_(ports.dde),
      args_(std::move(args)) {}

}  // namespace tessary
