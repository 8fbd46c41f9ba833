/*
 * Guards every local path built from an outside name. RequireSafeName tests the name with
 * IsSafeRelativeName and, when it fails, logs it, releases an edit reservation and ends the
 * program. LocalCopyPath runs that check before joining the name to the working folder.
 */
#include "transfer/local_copy.h"

#include "base/paths.h"
#include "core/agent.h"
#include "files/working_folder.h"
#include "transfer/lock.h"

namespace tessary {

void RequireSafeName(Agent& agent, const std::string& name) {
  if (IsSafeRelativeName(name)) return;
  agent.log.LogLine("Refused name outside the working folder: " + name);
  UnlockAfterFail(agent);
  GiveUp(agent, agent.lang.LangText("De naam valt buiten de werkmap en wordt geweigerd: ",
                                    "The name leads outside the working folder and is refused: ") +
                    name);
}

std::string LocalCopyPath(Agent& agent, const std::string& name) {
  RequireSafeName(agent, name);
  return ToFsPath(GetWorkingFolder(agent) + name);
}

}  // namespace tessary
