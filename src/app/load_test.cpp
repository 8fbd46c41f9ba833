#include "app/load_test.h"

#include "base/exit.h"
#include "base/text.h"
#include "core/agent.h"
#include "gateway/requests.h"

namespace tessary {
namespace {

int RequestCount(const std::string& command) {
  const std::string digits = ShortCopy(command, 9, 255);
  if (digits.empty()) return 1000;
  const int count = StrToInt(digits);
  if (count < 0) throw ConversionError("'" + digits + "' is not a valid integer value");
  return count;
}

}  // namespace

void LoadTest(Agent& agent, bool with_file) {
  SessionState& s = agent.session;
  const int count = RequestCount(s.strCommand);
  const std::string url = "http://" + s.strServer + "/vekto/gate.php";
  int succeeded = 0;
  int failed = 0;
  for (int i = 1; i <= count; ++i) {
    const std::string testing = agent.lang.LangText("Testen", "Testing");
    agent.ui().SetStatus(testing);
    agent.ui().SetStatus(testing + " (" + std::to_string(i) + "/" + std::to_string(count) + ")");
    agent.ui().Pump();
    std::vector<std::string> fields = {"sessionkey=" + s.strSessionkey, "command=tessary_dir",
                                       "path=" + EscapeAmpersand(s.strPath)};
    if (with_file) fields.push_back("file=" + EscapeAmpersand(s.strFilename));
    if (N_GetPage(agent, url, fields, false).empty()) {
      ++failed;
    } else {
      ++succeeded;
    }
  }
  const std::string report = agent.lang.LangText("Testresultaten:", "Testresults") + "\n\n" +
                             agent.lang.LangText("Succesvolle verzoeken:", "Successfull requests:") + " " +
                             std::to_string(succeeded) + "\n" +
                             agent.lang.LangText("Mislukte verzoeken:", "Failed requests:") + " " +
                             std::to_string(failed);
  agent.log.LogDebug(report);
  agent.ui().MessageBox(report);
}

}  // namespace tessary
