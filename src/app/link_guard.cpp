/*
 * Checks a run that a tessary: link started before the run acts. StartedByLink recognises the
 * single-parameter link form. For such a run, GuardLinkStart refuses n-office and keeps
 * localadvanced scripts inside the working folder. For any other command, the server in slot 4
 * must pass the trusted-server test or be confirmed by the user. Trust appends a confirmed server
 * to TrustedServers, so later links to it pass without a question.
 */
#include "app/link_guard.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "base/exit.h"
#include "base/text.h"
#include "core/agent.h"
#include "files/working_folder.h"

namespace tessary {
namespace {

bool IsTrustedServer(Agent& agent, const std::string& server) {
  // Both sides are trimmed and lower-cased, so " Host.Example " matches a Server setting of
  // "host.example".
  const std::string wanted = AsciiLower(Trim(server));
  if (wanted.empty()) return true;  // nothing to talk to: the run ends on its own message
  if (AsciiLower(Trim(agent.settings.ReadSetting("Server"))) == wanted) return true;
  for (const std::string& entry : SplitCommaText(agent.settings.ReadSetting("TrustedServers"))) {
    if (AsciiLower(Trim(entry)) == wanted) return true;
  }
  return false;
}

void Trust(Agent& agent, const std::string& server) {
  std::string list = agent.settings.ReadSetting("TrustedServers");
  // The comma is added only when the list already holds an entry, so the first server gets no
  // leading comma.
  if (!Trim(list).empty()) list += ",";
  agent.settings.WriteSetting("TrustedServers", list + Trim(server));
}

// The script path after following every link, inside the working folder's real path.
bool InsideWorkingFolder(Agent& agent, const std::string& path) {
  std::error_code error;
  // canonical fails when the folder does not exist, and the check then fails too. weakly_canonical
  // resolves links through the existing part of the script path and keeps the rest as written.
  const auto folder = std::filesystem::canonical(GetWorkingFolder(agent), error);
  if (error) return false;
  const auto file = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  const auto relative = file.lexically_relative(folder);
  // A path outside the folder starts with "..". A path on another root gives an empty relative
  // path. Both fail.
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

bool StartedByLink(const Agent& agent) {
  const auto& args = agent.args();
  // There must be exactly one parameter after the program name, and its first eight characters,
  // lower-cased, must be "tessary:". A shorter parameter cannot match.
  return args.size() == 2 && AsciiLower(std::string_view(args[1]).substr(0, 8)) == "tessary:";
}

void GuardLinkStart(Agent& agent) {
  if (!StartedByLink(agent)) return;
  const SessionState& s = agent.session;
  const std::string& command = s.slots[3];
  if (command == "n-office") {
    // Its local files, chosen by the page, would go to the server.
    agent.log.LogLine("Link refused: n-office");
    GiveUp(agent, agent.lang.LangText("Een link van een webpagina mag geen nieuw document aanbieden.",
                                      "A link from a web page may not offer a new document."));
  }
  if (command == "localadvanced") {
    if (InsideWorkingFolder(agent, s.slots[4])) return;
    agent.log.LogLine("Link refused: script file outside the working folder: " + s.slots[4]);
    GiveUp(agent,
           agent.lang.LangText("Een link van een webpagina mag alleen scripts uit de werkmap starten: ",
                               "A link from a web page may only start scripts from the working folder: ") +
               s.slots[4]);
  }
  const std::string& server = s.slots[4];
  if (IsTrustedServer(agent, server)) return;
  agent.log.LogLine("Link names a server not yet trusted: " + server);
  const bool trusted = agent.ui().Confirm(
      agent.lang.LangText("Een webpagina vraagt om met de server " + server +
                              " te werken. Ga alleen verder als dit uw DMS-server is. Doorgaan?",
                          "A web page asks to work with the server " + server +
                              ". Only go on if this is your DMS server. Continue?"));
  if (!trusted) {
    agent.log.LogLine("Link refused by the user: " + server);
    // Declining ends the run with the OK exit status, not with an error, and the server is not
    // added to the trusted list.
    throw ProcessExit{kExitOk};
  }
  Trust(agent, server);
}

}  // namespace tessary
