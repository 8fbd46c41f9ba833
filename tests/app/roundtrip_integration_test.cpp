// The main job end to end: the real tessary-agent binary against the real reference gateway on
// loopback, with the fake document application as the user. The agent's clock runs at a thousandth
// of real time, so the waits it prescribes take milliseconds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "gateway_process.h"
#include "platform/clock.h"
#include "support/agent_process.h"
#include "transfer/md5.h"

namespace tessary {
namespace {

using gateway_testing::Fault;
using gateway_testing::GatewayOptions;
using gateway_testing::GatewayProcess;
using testing::AgentResult;
using testing::AgentSandbox;
using testing::ReadFileBytes;
using testing::ReadLines;
using testing::WriteFileBytes;

const std::string kFakeApp = TESSARY_FAKE_APP;
const std::string kKey = "key-alice";
const std::string kDoc = "\\projects\\plan.odt";
const std::string kOriginal = "The plan as the server holds it.\n";

std::string Md5(const std::string& bytes) {
  return MD5Print(MD5String(bytes));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A gateway, an agent sandbox whose application "fakeoffice.exe" is the fake application, and what
// that application did.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    agent.SetSetting("fakeoffice.exe", kFakeApp);
    agent.SetSetting("DebugExtended", "yes");
    agent.SetSetting("Profile", "yes");
    agent.SetSetting("Profilelog", agent.dir() / "logs/profile.log");
    record = agent.dir() / "record.txt";
    gateway.PutDocument(kDoc, kOriginal);
  }

  // What the fake application does with the document it is given.
  void Plan(const std::string& steps) {
    agent.SetEnv("TESSARY_FAKE_APP_PLAN", "record=" + record + ";" + steps);
  }
  std::vector<std::string> Recorded() { return ReadLines(record); }

  AgentResult Run(const std::string& command, const std::string& path = "/projects/",
                  const std::string& file = "plan.odt", const std::string& subfolders = "false",
                  const std::string& server = "") {
    return agent.Run({"x", "428600", command, server.empty() ? gateway.HttpServer() : server, kKey,
                      "fakeoffice.exe", subfolders, path, file, "true"});
  }

  // The gateway commands of the run, in order.
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    for (const auto& entry : gateway.Journal()) commands.push_back(entry.command);
    return commands;
  }
  int Count(const std::string& command) {
    const auto commands = Commands();
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
  }
  std::vector<std::string> ProfileSteps() {
    std::vector<std::string> steps;
    for (const auto& line : ReadLines(agent.dir() / "logs/profile.log")) {
      for (const char* marker : {"Before ", "After "}) {
        const size_t at = line.find(marker);
        // Only the driver's own steps: the request layer writes "Before Post" within them.
        if (at != std::string::npos && !Contains(line, "Post") && !Contains(line, "call 2") &&
            !Contains(line, "N_GetPage")) {
          steps.push_back(line.substr(at, line.find(' ', line.find(' ', at) + 1) - at));
          break;
        }
      }
    }
    return steps;
  }
  std::string Copy(const std::string& relative = "projects/plan.odt") {
    return agent.WorkingFolder() + relative;
  }

  GatewayProcess gateway;
  AgentSandbox agent;
  std::string record;
};

TEST_F(RoundTrip, EditSendsTheChangedDocumentBackProvesItAndReleasesTheReservation) {
  Plan("lock;edit=Signed by Alice.\n");
  AgentResult result = Run("edit");
  ASSERT_EQ(result.exit_code, 0) << result.output;

  const std::string edited = kOriginal + "Signed by Alice.\n";
  EXPECT_EQ(gateway.ReadDocument(kDoc), edited);
  EXPECT_TRUE(gateway.Locks().empty());
  ASSERT_EQ(gateway.Signals().size(), 1u);
  EXPECT_EQ(gateway.Signals()[0].file, kDoc);
  EXPECT_EQ(gateway.Signals()[0].user, "alice");
  // The application got the working copy, and the copy stays with the digest it was proven by.
  EXPECT_EQ(Recorded()[1], "arg:" + Copy());
  EXPECT_EQ(ReadFileBytes(Copy()), edited);
  EXPECT_EQ(ReadFileBytes(Copy() + "_check"), Md5(edited));

  const auto commands = Commands();
  EXPECT_EQ(commands.front(), "tessary_try_to_lock");
  EXPECT_EQ(commands.back(), "tessary_unlock");
  EXPECT_EQ(Count("tessary_dir"), 2);  // before the download, then to verify
  EXPECT_EQ(Count("tessary_upload"), 1);
  const auto signal = std::find(commands.begin(), commands.end(), "tessary_signal");
  EXPECT_EQ(signal + 1, commands.end() - 1);  // after verification, before the release

  EXPECT_EQ(ProfileSteps(),
            (std::vector<std::string>{"Before lock", "After lock", "Before RemoteDir", "After RemoteDir",
                                      "Before Download", "After Download", "Before Execute", "After Execute",
                                      "Before Upload", "After Upload", "Before RemoteDir", "After RemoteDir",
                                      "Before Compare", "After Compare", "Before Signal", "After Signal",
                                      "Before Unlock", "After Unlock"}));
  // The key never reaches the log or the screen.
  EXPECT_FALSE(Contains(agent.DebugLog(), kKey));
  EXPECT_FALSE(Contains(result.output, kKey));
}

TEST_F(RoundTrip, ABrowserLinkRunsTheEditOfATrustedServerOnly) {
  // What the desktop entry hands over for a link on a DMS page: the whole link as one parameter.
  const std::string link = "tessary:%20428600%20edit%20" + gateway.HttpServer() + "%20" + kKey +
                           "%20fakeoffice.exe%20false%20%2Fprojects%2F%20plan.odt%20true%20end";
  Plan("edit=Linked.");
  AgentResult declined = agent.Run({link});  // asked about the server; the headless answer is Cancel
  EXPECT_EQ(declined.exit_code, 0) << declined.output;
  EXPECT_TRUE(Contains(declined.output, "A web page asks to work with the server")) << declined.output;
  EXPECT_TRUE(gateway.Journal().empty());

  agent.SetSetting("TrustedServers", "dms.example.org," + gateway.HttpServer());
  AgentResult result = agent.Run({link});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(gateway.ReadDocument(kDoc), kOriginal + "Linked.");
  EXPECT_EQ(gateway.Signals().size(), 1u);
  EXPECT_TRUE(gateway.Locks().empty());
}

TEST_F(RoundTrip, AnUnchangedEditSendsNothingBackNoVerificationAndNoSignal) {
  Plan("lock");
  AgentResult result = Run("edit");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(Count("tessary_dir"), 1);
  EXPECT_EQ(Count("tessary_upload") + Count("tessary_put"), 0);
  EXPECT_EQ(Count("tessary_signal"), 0);
  EXPECT_EQ(Commands().back(), "tessary_unlock");
  EXPECT_TRUE(gateway.Locks().empty());
  EXPECT_TRUE(Contains(agent.DebugLog(), "Skip uploadverification \\projects\\plan.odt"));
  EXPECT_EQ(gateway.ReadDocument(kDoc), kOriginal);
}

TEST_F(RoundTrip, AnEditWhoseWholeFileUploadFailsIsSentInBlocks) {
  gateway.InjectFault(Fault::Status("tessary_upload", 500));
  Plan("edit=Block by block.");
  AgentResult result = Run("edit");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(gateway.ReadDocument(kDoc), kOriginal + "Block by block.");
  EXPECT_GE(Count("tessary_put"), 1);
  EXPECT_TRUE(Contains(agent.DebugLog(), "Upload Exception #U1"));
  EXPECT_EQ(gateway.Signals().size(), 1u);
  EXPECT_TRUE(gateway.Locks().empty());
}

TEST_F(RoundTrip, EditsOfARunThatDiedAreKeptThroughAFailedUploadAndSentByALaterRun) {
  // The agent is killed while the user works: the edits are in the copy, not on the server.
  Plan("edit=Unsent line.;kill-parent");
  AgentResult killed = Run("edit");
  EXPECT_EQ(killed.exit_code, 128 + SIGKILL);
  EXPECT_EQ(gateway.ReadDocument(kDoc), kOriginal);
  EXPECT_EQ(gateway.Locks().size(), 1u);  // nobody released it
  const std::string unsent = kOriginal + "Unsent line.";
  EXPECT_EQ(ReadFileBytes(Copy()), unsent);

  // The next run uses the copy; its upload cannot be proven (the server lists another digest).
  gateway.ClearJournal();
  gateway.InjectFault(Fault::Reply("tessary_dir", kDoc + "*" + Md5("something else") + "*"));
  Plan("");
  AgentResult unproven = Run("edit");
  EXPECT_EQ(unproven.exit_code, 1) << unproven.output;
  EXPECT_TRUE(Contains(unproven.output, "Local file has NOT been uploaded, local file will be used."));
  EXPECT_TRUE(Contains(unproven.output, "(Error #8)")) << unproven.output;
  // No listing before the application, so no skip: the upload is verified by a listing of its own.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"tessary_try_to_lock", "tessary_upload", "tessary_dir"}));
  EXPECT_EQ(gateway.Locks().size(), 1u);
  EXPECT_EQ(ReadFileBytes(Copy()), unsent);
  EXPECT_EQ(ReadFileBytes(Copy() + "_check"), Md5(kOriginal));  // still the last proven state

  gateway.ClearJournal();
  AgentResult sent = Run("edit");
  ASSERT_EQ(sent.exit_code, 0) << sent.output;
  EXPECT_EQ(gateway.ReadDocument(kDoc), unsent);
  EXPECT_TRUE(Contains(sent.output, "Local file has NOT been uploaded, local file will be used."));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"tessary_try_to_lock", "tessary_upload", "tessary_dir",
                                                  "tessary_signal", "tessary_unlock"}));
  EXPECT_EQ(ReadFileBytes(Copy() + "_check"), Md5(unsent));
  EXPECT_TRUE(gateway.Locks().empty());
}

TEST_F(RoundTrip, AListingThatFailsEndsTheEditWithTheReservationKept) {
  gateway.InjectFault(Fault::Empty("tessary_dir").Times(5));
  Plan("edit=x");
  AgentResult result = Run("edit");
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_TRUE(Contains(result.output, "(Error #3)")) << result.output;
  ASSERT_EQ(gateway.Locks().size(), 1u);
  EXPECT_EQ(gateway.Locks()[0].user, "alice");
  EXPECT_EQ(Count("tessary_unlock"), 0);
  EXPECT_FALSE(std::filesystem::exists(record));  // nothing was opened
  EXPECT_FALSE(std::filesystem::exists(Copy()));
}

TEST_F(RoundTrip, ViewWithoutCachingRemovesTheReadOnlyCopyAndSendsNothingBack) {
  // Viewing in "excel.exe" leaves the copy read-only, as the spreadsheet program does.
  agent.SetSetting("excel.exe", kFakeApp);
  agent.SetSetting("Caching", "no");
  Plan("lock");
  AgentResult result = agent.Run({"x", "428600", "view", gateway.HttpServer(), kKey, "excel.exe", "false",
                                  "/projects/", "plan.odt", "true"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(Recorded()[4], "lock:refused");  // held against writers while viewed
  EXPECT_FALSE(std::filesystem::exists(Copy()));
  EXPECT_EQ(gateway.ReadDocument(kDoc), kOriginal);
  EXPECT_EQ(Commands().front(), "tessary_dir");
  for (const char* command :
       {"tessary_try_to_lock", "tessary_upload", "tessary_put", "tessary_signal", "tessary_unlock"}) {
    EXPECT_EQ(Count(command), 0) << command;
  }
}

TEST_F(RoundTrip, ViewKeepsTheCopyWithItsCheckFileWhenCaching) {
  Plan("");
  AgentResult result = Run("view");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(ReadFileBytes(Copy()), kOriginal);
  EXPECT_EQ(ReadFileBytes(Copy() + "_check"), Md5(kOriginal));
  EXPECT_EQ(Count("tessary_try_to_lock") + Count("tessary_unlock") + Count("tessary_signal"), 0);
}

TEST_F(RoundTrip, ViewOfAKeptCopyNeitherRemovesItNorRewritesItsCheckFile) {
  // A copy with edits that never reached the server, as a failed run leaves it.
  WriteFileBytes(Copy(), "edited, never sent");
  WriteFileBytes(Copy() + "_check", Md5(kOriginal));
  agent.SetSetting("Caching", "no");
  Plan("");
  AgentResult result = Run("view");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(Contains(result.output, "Local file has NOT been uploaded, local file will be used."));
  EXPECT_EQ(Recorded()[1], "arg:" + Copy());
  EXPECT_EQ(ReadFileBytes(Copy()), "edited, never sent");
  EXPECT_EQ(ReadFileBytes(Copy() + "_check"), Md5(kOriginal));
  EXPECT_TRUE(gateway.Journal().empty());  // nothing listed, nothing downloaded over it
}

TEST_F(RoundTrip, FolderModeBringsAndSendsBackTheWholeFolder) {
  gateway.PutDocument("\\projects\\plans\\plan.odt", "plan");
  gateway.PutDocument("\\projects\\plans\\sub\\notes.txt", "notes");
  Plan("edit= v2");
  AgentResult result = Run("edit", "/projects/plans/", "plan.odt", "true");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(ReadFileBytes(Copy("projects/plans/sub/notes.txt")), "notes");
  EXPECT_EQ(gateway.ReadDocument("\\projects\\plans\\plan.odt"), "plan v2");
  EXPECT_EQ(gateway.ReadDocument("\\projects\\plans\\sub\\notes.txt"), "notes");
  EXPECT_EQ(Count("tessary_upload"), 1);  // the unchanged file is not sent
  ASSERT_EQ(gateway.Signals().size(), 1u);
  EXPECT_EQ(gateway.Signals()[0].file, "\\projects\\plans\\plan.odt");
  EXPECT_TRUE(gateway.Locks().empty());
  for (const auto& entry : gateway.Journal()) {
    if (entry.command == "tessary_dir") {
      EXPECT_EQ(entry.Field("file").value_or(""), "");  // the folder
    }
  }
}

TEST_F(RoundTrip, FolderModeVerifiesWhatWasSentEvenWhenTheDocumentIsUnchanged) {
  gateway.PutDocument("\\projects\\plans\\plan.odt", "plan");
  gateway.PutDocument("\\projects\\plans\\sub\\notes.txt", "notes");
  // The application changes another file of the folder (a drawing and its parts, say).
  Plan("edit-beside=sub/notes.txt: more");
  AgentResult result = Run("edit", "/projects/plans/", "plan.odt", "true");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(gateway.ReadDocument("\\projects\\plans\\sub\\notes.txt"), "notes more");
  EXPECT_EQ(Count("tessary_dir"), 2);  // the upload was proven
  EXPECT_EQ(gateway.Signals().size(), 1u);
}

TEST_F(RoundTrip, EditLocalSignalsOnlyWhenTheServerCopyChanged) {
  // The DMS storage reached as a local folder: the user edits the server's own file in place.
  const std::string storage = gateway.DocumentPath(kDoc).parent_path().string() + "/";
  for (const bool change : {false, true}) {
    gateway.Reset();
    Plan(change ? "edit=In place." : "lock");
    AgentResult result = Run("edit_local", "/projects/||" + storage, "plan.odt");
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(Recorded()[1], "arg:" + storage + "plan.odt");
    EXPECT_EQ(Count("tessary_dir"), 2);  // the snapshot, then the change test
    EXPECT_EQ(Count("tessary_upload") + Count("tessary_put"), 0);
    EXPECT_EQ(Count("tessary_signal"), change ? 1 : 0) << change;
    EXPECT_EQ(Commands().back(), "tessary_unlock");
    EXPECT_TRUE(gateway.Locks().empty());
    EXPECT_FALSE(std::filesystem::exists(Copy()));
  }
}

TEST_F(RoundTrip, ViewLocalSendsNothingToTheServer) {
  const std::string folder = agent.dir() / "local/";
  WriteFileBytes(folder + "r\xC3\xA9sum\xC3\xA9.odt", "mine");
  Plan("lock");
  AgentResult result = Run("view_local", "%2Fprojects%2F%7C%7C" + folder, "r%C3%A9sum%C3%A9.odt");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(Recorded()[1], "arg:" + folder + "r\xC3\xA9sum\xC3\xA9.odt");
  EXPECT_EQ(Recorded()[4], "lock:refused");  // held against writers while viewed
  EXPECT_TRUE(gateway.Journal().empty());
}

TEST_F(RoundTrip, ARefusedReservationOpensNothingUnlessTakenOver) {
  gateway.SetLock("\\projects\\", "bob");
  Plan("edit=Mine now.");
  AgentResult declined = Run("edit");  // the headless question is answered Cancel
  EXPECT_EQ(declined.exit_code, 0) << declined.output;
  EXPECT_TRUE(Contains(declined.output, "locked by bob")) << declined.output;
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(Count("tessary_dir"), 0);
  EXPECT_EQ(gateway.Locks()[0].user, "bob");

  agent.SetSetting("disallow_takeover_lock", "yes");
  AgentResult refused = Run("edit");
  EXPECT_EQ(refused.exit_code, 1) << refused.output;
  EXPECT_FALSE(std::filesystem::exists(record));

  agent.SetSetting("disallow_takeover_lock", "no");
  agent.SetEnv("TESSARY_ANSWERS", "ok");
  AgentResult taken = Run("edit");
  EXPECT_EQ(taken.exit_code, 0) << taken.output;
  EXPECT_EQ(gateway.ReadDocument(kDoc), kOriginal + "Mine now.");
  EXPECT_TRUE(gateway.Locks().empty());
}

// Waits for `done` on a bounded number of short pauses (about thirty seconds at most).
bool WaitFor(const std::function<bool()>& done) {
  const auto clock = MakeSystemClock(1.0);
  for (int i = 0; i < 3000 && !done(); ++i) clock->Sleep(std::chrono::milliseconds(10));
  return done();
}

// True while a process runs the program file `path`.
bool Running(const std::string& path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", link_ec) == path) return true;
  }
  return false;
}

TEST_F(RoundTrip, SelfUpdateHandsOverOnceToTheProgramTheServerSendsOverTls) {
  gateway.SetUpgrade(ReadFileBytes(TESSARY_AGENT_BINARY));
  agent.SetSetting("TlsCaFile", gateway.ca_file().string());
  agent.SetSetting("alterexename", "tessary-agent-2");
  Plan("edit=Upgraded.");
  AgentResult first = Run("edit", "/projects/", "plan.odt", "false", gateway.HttpsServer());
  EXPECT_EQ(first.exit_code, 0) << first.output;

  // The new program does the edit on its own, with the oldest protocol forms (build 123).
  ASSERT_TRUE(WaitFor([&] { return Contains(agent.DebugLog(), "DoItAll Ended"); })) << agent.DebugLog();
  const std::string settings = agent.SettingsFile();
  const size_t at = settings.find("\nalterexe=");
  ASSERT_NE(at, std::string::npos) << settings;
  const std::string program = settings.substr(at + 10, settings.find('\n', at + 1) - at - 10);
  ASSERT_TRUE(WaitFor([&] { return !Running(program); }));
  EXPECT_TRUE(Contains(program, agent.WorkingFolder() + "tmp")) << program;
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_TRUE(
      Contains(agent.SettingsFile(), "alterexename=" + std::filesystem::path(program).filename().string()));

  EXPECT_EQ(Count("upgrade"), 1);
  EXPECT_EQ(Count("tessary_get"), 1);  // the whole-file download of old servers
  EXPECT_EQ(gateway.ReadDocument(kDoc), kOriginal + "Upgraded.");
  EXPECT_EQ(Commands().back(), "tessary_unlock");
  for (const auto& entry : gateway.Journal()) EXPECT_EQ(entry.transport, "https") << entry.command;
  const std::string log = agent.DebugLog();
  EXPECT_TRUE(Contains(log, "Parameter 2 = 123"));
  EXPECT_TRUE(Contains(log, "Switching to new (just downloaded) version at " + program));
  // Only the first program looked for a newer one: the one it started ran the command itself.
  const size_t switched = log.find("Switching to new (already present) version at ");
  ASSERT_NE(switched, std::string::npos);
  EXPECT_EQ(log.find("Switching to new (already present) version at ", switched + 1), std::string::npos);
}

TEST_F(RoundTrip, SelfUpdateRefusesAProgramOverPlainHttpAndGoesOn) {
  gateway.SetUpgrade(ReadFileBytes(TESSARY_AGENT_BINARY));
  agent.SetSetting("alterexename", "tessary-agent-2");
  const std::string folder = agent.dir() / "local/";
  WriteFileBytes(folder + "plan.odt", "mine");
  Plan("");
  AgentResult result = Run("view_local", "/projects/||" + folder, "plan.odt");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "The new version of the agent was refused: it did not come over a secure "
                       "connection (HTTPS). This version carries on."))
      << result.output;
  EXPECT_EQ(Recorded()[1], "arg:" + folder + "plan.odt");  // this version did the job
  EXPECT_EQ(Commands(), (std::vector<std::string>{"upgrade"}));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(agent.WorkingFolder(), ec)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("tmp")) << entry.path();
  }
  EXPECT_TRUE(Contains(agent.SettingsFile(), "alterexename=tessary-agent-2"));
}

// The desktop's default application for new documents (*.tsd) is the fake application. The system's
// MIME database stays out of sight, so that the document's content cannot outweigh its name.
void InstallDefaultApplication(AgentSandbox& agent) {
  const std::string type = "application/x-tessary-doc";
  agent.SetEnv("XDG_DATA_DIRS", agent.dir() / "share");
  WriteFileBytes(agent.dir() / "data/applications/tessary-fake-office.desktop",
                 "[Desktop Entry]\nType=Application\nName=Fake Office\nExec=" + kFakeApp +
                     " --open %f\nMimeType=" + type + ";\n");
  WriteFileBytes(agent.dir() / "data/mime/globs2", "50:" + type + ":*.tsd\n");
  WriteFileBytes(agent.dir() / "config/mimeapps.list",
                 "[Default Applications]\n" + type + "=tessary-fake-office.desktop\n");
}

TEST_F(RoundTrip, NewDocumentIsStoredWithItsCompanionInTheFolderTheServerNames) {
  InstallDefaultApplication(agent);
  agent.SetSetting("Server", gateway.HttpServer());
  agent.SetSetting("Key", kKey);
  const std::string document = agent.dir() / "new/brief.tsd";
  const std::string companion = agent.dir() / "new/brief.xml";
  WriteFileBytes(document, "Dear sir, thank you for the plan.");
  WriteFileBytes(companion, "<document/>");
  gateway.QueueGuid("9f3c2e4a-guid");
  Plan("edit= We agree.");
  AgentResult result = agent.Run({"x", "", "n-office", "ignored", document, companion, "0"});
  ASSERT_EQ(result.exit_code, 0) << result.output;

  EXPECT_EQ(Recorded()[2], "arg:" + document);  // opened by the desktop's default application
  EXPECT_EQ(gateway.ReadDocument("\\unknown_sites\\9f3c2e4a-guid\\document.doc"),
            "Dear sir, thank you for the plan. We agree.");
  EXPECT_EQ(gateway.ReadDocument("\\unknown_sites\\9f3c2e4a-guid\\document.xml"), "<document/>");
  ASSERT_EQ(gateway.NewDocuments().size(), 1u);
  EXPECT_EQ(gateway.NewDocuments()[0].guid, "9f3c2e4a-guid");
  EXPECT_EQ(gateway.NewDocuments()[0].user, "alice");
  ASSERT_EQ(gateway.Signals().size(), 1u);
  EXPECT_EQ(gateway.Signals()[0].file, "\\unknown_sites\\9f3c2e4a-guid\\document.doc");
  EXPECT_EQ(Commands().front(), "giveguid");
  EXPECT_EQ(Commands().back(), "newdocument");
  EXPECT_FALSE(std::filesystem::exists(agent.WorkingFolder() + "unknown_sites/9f3c2e4a-guid"));
  EXPECT_EQ(ReadFileBytes(document), "Dear sir, thank you for the plan. We agree.");  // the user's files stay
  EXPECT_EQ(ReadFileBytes(companion), "<document/>");
  EXPECT_FALSE(Contains(agent.DebugLog(), kKey));
}

TEST_F(RoundTrip, NewDocumentRefusesAnIdentifierThatIsNoPlainFolderName) {
  InstallDefaultApplication(agent);
  agent.SetSetting("Server", gateway.HttpServer());
  agent.SetSetting("Key", kKey);
  gateway.PutDocument("\\unknown_sites\\other\\document.doc", "someone else's");
  const std::string document = agent.dir() / "new/brief.tsd";
  WriteFileBytes(document, "Dear sir,");
  WriteFileBytes(agent.dir() / "new/brief.xml", "<document/>");
  for (const std::string guid : {"..", "a/../../x", "a\\b"}) {
    gateway.Reset();
    gateway.QueueGuid(guid);
    Plan("edit=!");
    AgentResult result =
        agent.Run({"x", "428600", "n-office", "", document, agent.dir() / "new/brief.xml", "0"});
    EXPECT_EQ(result.exit_code, 1) << guid << result.output;
    EXPECT_TRUE(Contains(result.output, "The server gave no usable name for the new document"))
        << result.output;
    EXPECT_EQ(Commands(), std::vector<std::string>{"giveguid"}) << guid;
    EXPECT_FALSE(std::filesystem::exists(record)) << guid;
  }
  EXPECT_EQ(gateway.ReadDocument("\\unknown_sites\\other\\document.doc"), "someone else's");
}

}  // namespace
}  // namespace tessary
