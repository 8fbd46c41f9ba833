#include "app/configuration.h"

#include "app/version.h"
#include "base/exit.h"
#include "core/agent.h"
#include "settings/form2.h"

namespace tessary {

void ShowConfigurationDialog(Agent& agent) {
  TForm2 form(agent, VersionText());
  form.FormCreate();
  agent.ui().ShowConfiguration(form);
  agent.ui().Quit(kExitOk);  // however the dialog went, the run is over
}

}  // namespace tessary
