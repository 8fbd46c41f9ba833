/*
 * Runs the loadtest command. It takes the request count from the command text, then sends that
 * many tessary_dir requests for the session's path, and optionally its file, to the server's
 * gateway over plain HTTP. It tallies replies as successes or failures, then logs and shows the
 * result.
 */
#include "app/load_test.h"

#include "base/exit.h"
#include "base/text.h"
#include "core/agent.h"
#include "gateway/requests.h"

namespace tessary {
namespace {

// The characters after "loadtest" as a whole number (a sign allowed: below zero sends nothing), 1000
// without any. They are taken through ShortCopy, so the command may be at most 256 characters long.
int RequestCount(const std::string& command) {
  if (CharacterCount(command) > 256) {
    throw RangeError("a load test command of " + std::to_string(CharacterCount(command)) + " characters");
  }
  // Reading starts at character 9, after the eight letters of "loadtest". For example,
  // "loadtest250" gives "250", and plain "loadtest" gives an empty text and so 1000.
  const std::string digits = ShortCopy(command, 9, 255);
  if (digits.empty()) return 1000;
  return StrToInt(digits);
}

}  // namespace

void LoadTest(Agent& agent, bool with_file) {
  SessionState& s = agent.session;
  const int count = RequestCount(s.strCommand);
  const std::string url = "http://" + s.strServer + "/vekto/gate.php";
  int succeeded = 0;
  int failed = 0;
  // A count of zero or below skips the loop, and the report shows 0 and 0.
  for (int i = 1; i <= count; ++i) {
    const std::string testing = agent.lang.LangText("Testen", "Testing");
    agent.ui().SetStatus(testing);
    agent.ui().SetStatus(testing + " (" + std::to_string(i) + "/" + std::to_string(count) + ")");
    agent.ui().Pump();
    std::vector<std::string> fields = {"sessionkey=" + s.strSessionkey, "command=tessary_dir",
                                       "path=" + EscapeAmpersand(s.strPath)};
    if (with_file) fields.push_back("file=" + EscapeAmpersand(s.strFilename));
    // Any non-empty reply counts as a success; its content is never inspected.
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
