// The transfer operations on the real libcurl client against the real reference gateway (HTTP and
// HTTPS on loopback): what goes over the wire, what the server holds afterwards and what stays in the
// working folder. The agent runs on fake ports, so its waits cost no time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/exit.h"
#include "core/agent.h"
#include "gateway_process.h"
#include "support/sandbox.h"
#include "transfer/download.h"
#include "transfer/folder_transfer.h"
#include "transfer/listing.h"
#include "transfer/lock.h"
#include "transfer/md5.h"
#include "transfer/upload.h"
#include "transfer/verification.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using gateway_testing::Fault;
using gateway_testing::GatewayProcess;
using gateway_testing::JournalEntry;
using testing::ExitOf;
using testing::ReadFileBytes;
using testing::TestAgent;
using testing::WriteFileBytes;

// A fixed seed gives the same bytes on every run. Callers pass different seeds when two contents
// must differ.
std::string RandomBytes(size_t size, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The one-shot digest of given bytes, used as the expected value for listings, log lines and check
// files.
std::string Md5Of(const std::string& bytes) {
  return MD5Print(MD5String(bytes));
}

class Transfers : public ::testing::Test {
 protected:
  // One gateway process serves the whole suite. SetUp resets it before each test, and each test's
  // own folder_ keeps its documents apart from the others'.
  static void SetUpTestSuite() { gateway_ = new GatewayProcess(); }
  static void TearDownTestSuite() {
    delete gateway_;
    gateway_ = nullptr;
  }

  void SetUp() override {
    gateway().Reset();
    // Wraps the test name in backslashes, for example \ListsAFileOrAWholeFolderWithDigests\, which
    // becomes the server folder and the local subfolder of this test.
    folder_ = std::string("\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
    Prepare(t, "key-alice");
    UseServer(false);
  }

  // An agent of the session key `key`, with every debug line on.
  void Prepare(TestAgent& agent, const std::string& key) {
    // All debug output goes to debug.log, which Logged and LogText read back.
    agent.SetUser("Debuglog", agent.dir / "debug.log");
    agent.SetUser("DebugExtended", "yes");
    agent.SetUser("Language", "uk");
    // Points at the gateway's CA file, so HTTPS requests can check the certificate of the loopback
    // gateway.
    agent.SetUser("TlsCaFile", gateway().ca_file().string());
    SessionState& s = agent.agent->session;
    s.strSessionkey = key;
    // 428600 is at or above the 428580 from which uploads use method 1, and above 428539, the
    // build TheWholeFileDownloadOfOldServers uses for the whole-file download.
    s.ServerBuild = 428600;
    s.strPath = folder_;
    s.strFilename = "a.doc";
    s.strServer = gateway().HttpServer();
    // The plain server is known to speak plain HTTP, as after its first run.
    agent.user.Set(std::string(kDomainsKey) + gateway().HttpServer(), "usessl", "no");
  }
  // Another run of alice's with "RetryAfterCompare" on, whose copy of a.doc holds `bytes`, listed.
  void PrepareRetry(TestAgent& run, const std::string& bytes) {
    // Gives the second run a local copy and a fresh listing, so CompareWithRetry has a remote
    // digest to compare against.
    Prepare(run, "key-alice");
    run.SetUser("RetryAfterCompare", "yes");
    WriteFileBytes(Local("a.doc", &run), bytes);
    RemoteDir(*run.agent, true);
  }
  void UseServer(bool https) {
    session().strServer = https ? gateway().HttpsServer() : gateway().HttpServer();
  }

  static GatewayProcess& gateway() { return *gateway_; }
  Agent& agent() { return *t.agent; }
  SessionState& session() { return t.agent->session; }
  // The name as the server knows it, with backslashes, under this test's folder.
  std::string Wire(const std::string& name) { return folder_ + name; }
  // Maps the wire name to the copy in the sandbox. For test X, Wire("sub\\b.doc") is \X\sub\b.doc,
  // which becomes dir/data/tessary/X/sub/b.doc. Passing another TestAgent points into that agent's
  // sandbox instead.
  std::string Local(const std::string& name, TestAgent* other = nullptr) {
    return (other ? *other : t).dir / ("data/tessary" + fs::path(ReplaceBackslashes(Wire(name))).string());
  }
  static std::string ReplaceBackslashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }
  std::string LogText() { return ReadFileBytes(t.dir / "debug.log"); }
  // Searches the whole log text, so a match can come from any line of the run so far.
  bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }
  // An empty command keeps every entry, in journal order.
  std::vector<JournalEntry> Journal(const std::string& command = {}) {
    std::vector<JournalEntry> entries;
    for (auto& e : gateway().Journal()) {
      if (command.empty() || e.command == command) entries.push_back(std::move(e));
    }
    return entries;
  }
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    for (const auto& e : gateway().Journal()) commands.push_back(e.command);
    return commands;
  }
  // The "size" field of every block content request.
  std::vector<std::string> BlockSizes() {
    std::vector<std::string> sizes;
    // "?" marks a block content request that had no size field.
    for (const auto& e : Journal("tessary_get_blockcontent")) sizes.push_back(e.Field("size").value_or("?"));
    return sizes;
  }
  // Lists the document and downloads it.
  void ListAndDownload(const std::string& name) {
    // Sets the file name first, because RemoteDir(agent, true) lists only strFilename.
    session().strFilename = name;
    RemoteDir(agent(), true);
    Download(agent(), Wire(name));
  }
  // Part files left beside the copies.
  std::vector<std::string> PartFiles() {
    // Any name containing ".download.tmp" counts. A missing data folder means no part files at
    // all.
    std::vector<std::string> parts;
    const fs::path root = t.dir / "data/tessary";
    if (!fs::exists(root)) return parts;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.path().filename().string().find(".download.tmp") != std::string::npos) parts.push_back(e.path());
    }
    return parts;
  }

  // Built per test before SetUp runs. Helpers that take no TestAgent work on t.
  TestAgent t;
  std::string folder_;
  static GatewayProcess* gateway_;
};

GatewayProcess* Transfers::gateway_ = nullptr;

// ---------------------------------------------------------------------------------------------------
// Listing and locks

TEST_F(Transfers, ListsAFileOrAWholeFolderWithDigests) {
  gateway().PutDocument(Wire("a.doc"), "alpha");
  gateway().PutDocument(Wire("sub\\b.doc"), "beta");
  gateway().PutDocument(Wire("a.doc_check"), "0123");
  RemoteDir(agent(), true);
  // The single-file listing holds only strFilename. Neither the subfolder file nor a.doc_check
  // appears.
  EXPECT_EQ(agent().remote_files.RemoteNames(), std::vector<std::string>{Wire("a.doc")});
  // The listed digest is the MD5 of the server's bytes.
  EXPECT_EQ(agent().remote_files.RemoteDigests(), std::vector<std::string>{Md5Of("alpha")});
  RemoteDir(agent(), false);
  // The whole-folder listing adds the subfolder's file but still leaves out the _check file.
  EXPECT_EQ(agent().remote_files.RemoteNames(),
            (std::vector<std::string>{Wire("a.doc"), Wire("sub\\b.doc")}));

  session().strPath = "\\nothing-here\\";
  RemoteDir(agent(), false);  // a lone "*": an empty folder
  EXPECT_EQ(agent().remote_files.RemoteCount(), 0);
}

TEST_F(Transfers, LockContentionBetweenTwoSessionKeys) {
  // Alice takes the lock first; the gateway records it under the user of her key.
  Lock(agent(), folder_);
  ASSERT_EQ(gateway().Locks().size(), 1u);
  EXPECT_EQ(gateway().Locks()[0].user, "alice");

  TestAgent bob;
  Prepare(bob, "key-bob");
  // Bob answers cancel to the confirmation, which ends his run normally with kExitOk and no
  // force-lock request.
  bob.ui.answers = {"cancel"};
  EXPECT_EQ(ExitOf([&] { Lock(*bob.agent, folder_); }), kExitOk);
  ASSERT_EQ(bob.ui.confirmations.size(), 1u);
  EXPECT_EQ(bob.ui.confirmations[0],
            "The folder " + folder_ + " is locked by alice. Do you want to change it anyway?");
  EXPECT_EQ(Journal("tessary_force_lock").size(), 0u);
  EXPECT_EQ(gateway().Locks()[0].user, "alice");

  // With ok, bob's run forces the lock over to himself.
  bob.ui.answers = {"ok"};
  Lock(*bob.agent, folder_);
  EXPECT_EQ(gateway().Locks()[0].user, "bob");
  // Alice's release now leaves bob's reservation alone.
  Unlock(agent(), folder_);
  EXPECT_EQ(gateway().Locks()[0].user, "bob");

  TestAgent carol;
  // An unknown key makes the lock request fail fatally with the server's reason inside the
  // message.
  Prepare(carol, "key-carol");  // a key the server does not know
  EXPECT_EQ(ExitOf([&] { Lock(*carol.agent, folder_); }), kExitFatal);
  EXPECT_EQ(carol.ui.messages,
            std::vector<std::string>{"FATAL ERROR: unknown session key Could not obtain lock"});
}

// ---------------------------------------------------------------------------------------------------
// Downloads

TEST_F(Transfers, AStreamedDownloadIsOneGetOverHttpAndHttps) {
  for (bool https : {false, true}) {
    UseServer(https);
    gateway().ClearJournal();
    // Different seeds per transport make the HTTPS pass's bytes differ from the copy the HTTP pass
    // left, so it is not skipped as equal.
    const std::string bytes = RandomBytes(1'000'000, https ? 2 : 3);
    gateway().PutDocument(Wire("a.doc"), bytes);
    ListAndDownload("a.doc");
    EXPECT_EQ(ReadFileBytes(Local("a.doc")), bytes);
    ASSERT_EQ(Commands(), (std::vector<std::string>{"tessary_dir", "tessary_get_blockcontent"}));
    const JournalEntry get = Journal("tessary_get_blockcontent")[0];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.transport, https ? "https" : "http");
    // The streamed GET asks for up to 50,000,000 bytes from offset 0 in one request, with both
    // file fields percent-encoded (%5C for the backslash).
    EXPECT_EQ(get.target, "/vekto/gate.php?sessionkey=key-alice&command=tessary_get_blockcontent&file=" +
                              std::string("%5CAStreamedDownloadIsOneGetOverHttpAndHttps%5Ca.doc") +
                              "&file2=%5CAStreamedDownloadIsOneGetOverHttpAndHttps%5Ca.doc" +
                              "&size=50000000&offset=0&downloadmethod=Blok");
    EXPECT_TRUE(Logged("Debug: B_Download url: http"));
    // The log masks the session key in URLs. The final check below confirms the key never appears
    // anywhere in the log.
    EXPECT_TRUE(Logged("sessionkey=*****&command=tessary_get_blockcontent"));
    EXPECT_TRUE(Logged("Debug: Downloaded md5: " + Md5Of(bytes) + ", Remote md5: " + Md5Of(bytes) + " of "));
    EXPECT_EQ(session().FailureCount, 0);
    EXPECT_EQ(session().ProgressPhase, 3);
  }
  EXPECT_TRUE(PartFiles().empty());
  EXPECT_FALSE(Logged("key-alice"));
}

TEST_F(Transfers, AFilePastFiftyMillionBytesFallsBackToBlocks) {
  const std::string wire = Wire("big.bin");
  gateway().PutDocument(wire, "");
  // The document grows to 60,000,000 zero bytes. The streamed GET returns only its 50,000,000, so
  // the download fails once and falls back to blocks.
  fs::resize_file(gateway().DocumentPath(wire), 60'000'000);  // zeros
  ListAndDownload("big.bin");
  EXPECT_EQ(fs::file_size(Local("big.bin")), 60'000'000u);
  EXPECT_EQ(N_MD5(agent(), Local("big.bin")), agent().remote_files.RemoteDigests()[0]);
  EXPECT_EQ(session().FailureCount, 1);
  const auto gets = Journal("tessary_get_blockcontent");
  ASSERT_GT(gets.size(), 3u);
  EXPECT_EQ(gets[0].method, "GET");
  EXPECT_EQ(gets[0].reply_size, 50'000'000u);
  // After the failure the blocks are half the default size: 48 of them.
  const std::vector<std::string> sizes = BlockSizes();
  // sizes[0] is the failed streamed GET and sizes[1] the 100,000-byte first block request; the
  // block fetches follow.
  EXPECT_EQ(sizes[1], "100000");
  // 60,000,000 / 1,250,000 = 48 blocks, each with its own block digest request, hence the 48
  // below.
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), "1250000"), 48);
  EXPECT_EQ(Journal("tessary_get_size").size(), 1u);
  EXPECT_EQ(Journal("tessary_get_blockmd5").size(), 48u);
}

TEST_F(Transfers, AnErrorStatusOnTheStreamedGetFallsBackToBlocks) {
  const std::string bytes = RandomBytes(300'000);
  gateway().PutDocument(Wire("a.doc"), bytes);
  // The download still completes, so the 500 hits only the streamed GET and the block requests
  // after it succeed.
  gateway().InjectFault(Fault::Status("tessary_get_blockcontent", 500));
  ListAndDownload("a.doc");
  EXPECT_EQ(ReadFileBytes(Local("a.doc")), bytes);
  EXPECT_TRUE(Logged("Debug: Exception: B_Download failed! Filename: " + Local("a.doc")));
  EXPECT_EQ(session().FailureCount, 1);
  EXPECT_EQ(Journal("tessary_get_blockmd5").size(), 1u);  // one block of 1,250,000 bytes
}

TEST_F(Transfers, ACorruptedBlockIsFetchedOnceMoreAndTheLaterBlocksShrink) {
  // With a limit set, the streamed GET is not tried.
  t.SetUser("UploadLimit", "300000");  // block-wise at once, blocks of 200,000 bytes
  const std::string bytes = RandomBytes(1'000'000);
  gateway().PutDocument(Wire("a.doc"), bytes);
  // The first block content request is the 100,000-byte probe; the second, the first block, is corrupted.
  gateway().InjectFault(Fault::Delay("tessary_get_blockcontent", 0));
  gateway().InjectFault(Fault::Corrupt("tessary_get_blockcontent"));
  ListAndDownload("a.doc");
  EXPECT_EQ(ReadFileBytes(Local("a.doc")), bytes);
  EXPECT_EQ(session().FailureCount, 1);
  // One pause of 1000 on the fake clock before the corrupted block is fetched again.
  EXPECT_EQ(t.clock.TotalSlept(), 1000);
  std::vector<std::string> expected = {"100000", "200000", "200000"};
  // After the refetch, the remaining 800,000 bytes come in 8 blocks of 100,000. Digests: 1 for the
  // bad block, 1 for its retry and 8 more, so 10.
  for (int i = 0; i < 8; ++i) expected.emplace_back("100000");
  EXPECT_EQ(BlockSizes(), expected);
  EXPECT_EQ(Journal("tessary_get_blockmd5").size(), 10u);
  // Every block content request is a POST, the 100,000-byte first request included.
  for (const auto& e : Journal("tessary_get_blockcontent")) EXPECT_EQ(e.method, "POST");
}

TEST_F(Transfers, AnEmptyReplyWhereADigestIsExpectedCostsOneMoreAttempt) {
  t.SetUser("UploadLimit", "3000000");
  const std::string bytes = RandomBytes(250'000);
  gateway().PutDocument(Wire("a.doc"), bytes);
  // The first block digest reply is empty, which counts as one failure and costs one more digest
  // request for the single block.
  gateway().InjectFault(Fault::Empty("tessary_get_blockmd5"));
  ListAndDownload("a.doc");
  EXPECT_EQ(ReadFileBytes(Local("a.doc")), bytes);
  EXPECT_EQ(session().FailureCount, 1);
  EXPECT_EQ(Journal("tessary_get_blockmd5").size(), 2u);
}

TEST_F(Transfers, SmallAndEmptyFilesComeWithTheFirstRequest) {
  t.SetUser("UploadLimit", "3000000");
  // Content under 100,000 bytes arrives whole in the first block content request. At exactly
  // 100,000 the agent also asks for the size, a block digest and the block itself.
  struct Case {
    size_t size;
    std::vector<std::string> commands;
  } cases[] = {
      {0, {"tessary_dir", "tessary_get_blockcontent"}},
      {99'999, {"tessary_dir", "tessary_get_blockcontent"}},
      {100'000,
       {"tessary_dir", "tessary_get_blockcontent", "tessary_get_size", "tessary_get_blockmd5",
        "tessary_get_blockcontent"}},
  };
  for (const Case& c : cases) {
    gateway().ClearJournal();
    const std::string name = "f" + std::to_string(c.size) + ".bin";
    const std::string bytes = RandomBytes(c.size);
    gateway().PutDocument(Wire(name), bytes);
    ListAndDownload(name);
    EXPECT_EQ(Commands(), c.commands) << c.size;
    EXPECT_TRUE(fs::exists(Local(name))) << c.size;
    EXPECT_EQ(ReadFileBytes(Local(name)), bytes) << c.size;
  }
  // An empty remote file is fetched again even when its empty copy is there.
  gateway().ClearJournal();
  // f0.bin's empty copy from the loop is still there, yet one block content request is made.
  ListAndDownload("f0.bin");
  EXPECT_EQ(Journal("tessary_get_blockcontent").size(), 1u);
}

TEST_F(Transfers, AnEqualLocalCopyIsNotFetched) {
  gateway().PutDocument(Wire("a.doc"), "the same bytes");
  WriteFileBytes(Local("a.doc"), "the same bytes");
  ListAndDownload("a.doc");
  // Equal bytes locally: only the listing goes out, and the log records the skip.
  EXPECT_EQ(Commands(), std::vector<std::string>{"tessary_dir"});
  EXPECT_TRUE(Logged("Debug: Skip download of file " + Wire("a.doc")));
}

TEST_F(Transfers, AFailedDownloadKeepsThePreviousCopyAndLeavesNoPartFile) {
  t.SetUser("UploadLimit", "3000000");
  WriteFileBytes(Local("a.doc"), "the previous copy");
  gateway().PutDocument(Wire("a.doc"), RandomBytes(200'000));
  // An unparsable size reply ends the run with Error #6. The earlier copy stays, and no
  // .download.tmp file is left behind.
  gateway().InjectFault(Fault::Reply("tessary_get_size", "not a number"));
  EXPECT_EQ(ExitOf([&] { ListAndDownload("a.doc"); }), kExitFatal);
  EXPECT_EQ(t.ui.errors, std::vector<std::string>{"Error: Download failed (Error #6)"});
  EXPECT_TRUE(Logged("Download failed Filename: " + Wire("a.doc") + " Remote MD5: "));
  EXPECT_EQ(ReadFileBytes(Local("a.doc")), "the previous copy");
  EXPECT_TRUE(PartFiles().empty());

  // A download that is cut off midway (the streamed one, then every block attempt) likewise.
  t.SetUser("UploadLimit", "");
  TestAgent again;
  Prepare(again, "key-alice");
  WriteFileBytes(Local("a.doc", &again), "the previous copy");
  // 100 truncations outlast the streamed GET and every block attempt, so the download fails for
  // good.
  gateway().InjectFault(Fault::Truncate("tessary_get_blockcontent").Times(100));
  again.agent->session.strFilename = "a.doc";
  RemoteDir(*again.agent, true);
  EXPECT_EQ(ExitOf([&] { Download(*again.agent, Wire("a.doc")); }), kExitFatal);
  EXPECT_EQ(ReadFileBytes(Local("a.doc", &again)), "the previous copy");
}

TEST_F(Transfers, ACopyHeldOpenByAnotherProgramIsNotReplaced) {
  WriteFileBytes(Local("a.doc"), "held by an editor");
  gateway().PutDocument(Wire("a.doc"), "newer");
  std::error_code ec;
  // Held with kDenyWrite by the open handle for the rest of the test, like a file an editor keeps
  // open.
  auto editor = agent().files().Open(Local("a.doc"), OpenMode::kDenyWrite, ec);
  ASSERT_TRUE(editor) << ec.message();
  EXPECT_EQ(ExitOf([&] { ListAndDownload("a.doc"); }), kExitFatal);
  ASSERT_EQ(t.ui.errors.size(), 1u);
  EXPECT_EQ(t.ui.errors[0],
            "Error: File can not be opened. Check if the file is not opened by another instance of the "
            "transfer agent.");
  EXPECT_EQ(ReadFileBytes(Local("a.doc")), "held by an editor");
  // The check happens before any content request, so nothing was fetched.
  EXPECT_EQ(Journal("tessary_get_blockcontent").size(), 0u);
}

TEST_F(Transfers, TheWholeFileDownloadOfOldServers) {
  // This build is below the 428600 used elsewhere and gets the whole-file tessary_get in one
  // request.
  session().ServerBuild = 428539;
  // Text, and bytes that are not UTF-8, come back exactly through the UTF-16 form.
  const std::string bytes = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xff\xfe\x80 end" + RandomBytes(5000);
  gateway().PutDocument(Wire("a.doc"), bytes);
  ListAndDownload("a.doc");
  EXPECT_EQ(ReadFileBytes(Local("a.doc")), bytes);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"tessary_dir", "tessary_get"}));
  EXPECT_TRUE(Logged("Debug: Download of file " + Wire("a.doc")));

  // The second round asks for the whole file without compression and expects the bytes back
  // unchanged.
  gateway().SetWholeFileEncoding("plain");
  session().strCompress = "false";
  gateway().PutDocument(Wire("b.doc"), bytes + "b");
  ListAndDownload("b.doc");
  EXPECT_EQ(ReadFileBytes(Local("b.doc")), bytes + "b");

  gateway().ClearJournal();
  gateway().PutDocument(Wire("c$.doc"), "dollar");
  ListAndDownload("c$.doc");
  // A name with '$' is listed but never requested, and no local file appears.
  EXPECT_EQ(Commands(), std::vector<std::string>{"tessary_dir"});
  EXPECT_FALSE(fs::exists(Local("c$.doc")));

  // A digest that does not match ends with Error #5.
  gateway().PutDocument(Wire("d.doc"), "one");
  session().strFilename = "d.doc";
  RemoteDir(agent(), true);
  // The server's bytes change after the listing, so the downloaded digest no longer matches the
  // listed one.
  gateway().PutDocument(Wire("d.doc"), "two");
  EXPECT_EQ(ExitOf([&] { Download(agent(), Wire("d.doc")); }), kExitFatal);
  EXPECT_EQ(t.ui.errors, std::vector<std::string>{"Error: Download failed (Error #5)"});
  // The mismatched download leaves no file at the local path.
  EXPECT_FALSE(fs::exists(Local("d.doc")));
}

// ---------------------------------------------------------------------------------------------------
// Uploads

struct UploadCase {
  const char* label;
  // Uploads use method 1 from 428580, so 428579 starts with block-wise tessary_put.
  int32_t build;
  std::vector<Fault> faults;
  // Expected FailureCount: one per method that had to be abandoned.
  int failures;
  std::string command;                  // of the requests that carried the content
  std::string content_type;             // of those requests
  std::vector<std::string> offsets;     // of those requests ("" = no offset field)
  std::vector<const char*> exceptions;  // upload exception numbers logged
};

TEST_F(Transfers, UploadMethodsAndTheirFallbacksBuildTheFileByteForByte) {
  // 3,000,000 bytes: 2,500,000-byte blocks give offsets 0 and 2,500,000, half blocks (1,250,000)
  // give three offsets, and fifth blocks (500,000) give six.
  const std::string bytes = RandomBytes(1'500'000, 7) + std::string(1'500'000, 'x');  // 3,000,000
  const UploadCase cases[] = {
      {"method 1", 428600, {}, 0, "tessary_upload", "multipart/form-data", {""}, {}},
      {"method 1 on build 428560", 428560, {}, 0, "tessary_upload", "multipart/form-data", {""}, {}},
      {"method 2 on build 428579", 428579, {}, 0, "tessary_put", "multipart/form-data", {"0", "2500000"}, {}},
      {"1 fails, 2 in half blocks",
       428600,
       {Fault::Status("tessary_upload", 500)},
       1,
       "tessary_put",
       "multipart/form-data",
       {"0", "1250000", "2500000"},
       {"U1"}},
      {"1 and 2 fail, 3 in fifth blocks from 0",
       428600,
       {Fault::Status("tessary_upload", 500), Fault::Status("tessary_put", 500)},
       2,
       "tessary_put",
       "application/x-www-form-urlencoded",
       {"0", "500000", "1000000", "1500000", "2000000", "2500000"},
       {"U1", "U3"}},
  };
  for (bool https : {false, true}) {
    for (const std::string compress : {"", "false"}) {
      // 2 transports x 2 compress settings x 5 cases, each with a fresh agent.
      for (const UploadCase& c : cases) {
        const std::string label =
            std::string(c.label) + (https ? " https" : " http") + " compress '" + compress + "'";
        TestAgent x;
        Prepare(x, "key-alice");
        x.agent->session.strServer = https ? gateway().HttpsServer() : gateway().HttpServer();
        x.agent->session.ServerBuild = c.build;
        x.agent->session.strCompress = compress;
        gateway().Reset();
        // The document is deleted each round; if a previous round's upload stayed, an unchanged
        // file would not be sent at all.
        gateway().DeleteDocument(Wire("a.doc"));
        // The gateway must decode the content as the agent will send it: plain for strCompress
        // "false", zlib otherwise.
        gateway().SetPutEncoding(compress == "false" ? "plain" : "zlib");
        for (const Fault& f : c.faults) gateway().InjectFault(f);
        WriteFileBytes(Local("a.doc", &x), bytes);
        // As in every session, a request has gone before and found the server's transport.
        RemoteDir(*x.agent, true);
        Upload(*x.agent, Wire("a.doc"));

        EXPECT_EQ(gateway().ReadDocument(Wire("a.doc")), bytes) << label;
        EXPECT_EQ(x.agent->session.FailureCount, c.failures) << label;
        EXPECT_EQ(x.agent->session.ChangedFiles, 1) << label;
        EXPECT_TRUE(x.agent->session.UploadStarted) << label;
        std::vector<std::string> offsets;
        for (const auto& e : Journal(c.command)) {
          // Only accepted requests count, so the 500 replies from a failed method are left out.
          if (e.status != 200) continue;
          EXPECT_EQ(e.content_type.rfind(c.content_type, 0), 0u) << label;
          EXPECT_EQ(e.transport, https ? "https" : "http") << label;
          EXPECT_EQ(e.Field("file"), Wire("a.doc")) << label;
          offsets.push_back(e.Field("offset").value_or(""));
          const bool appended = e.Field("append") == "true";
          // append is "true" exactly when the offset is set and not 0: the first block replaces
          // the file and later blocks extend it.
          EXPECT_EQ(appended, offsets.back() != "" && offsets.back() != "0") << label;
          if (c.command == "tessary_put") {
            const std::string content = e.Field("content").value_or("");
            // Multipart contents come in lines of 76 characters; form contents without compression in one.
            const bool one_line = c.content_type != "multipart/form-data" && compress == "false";
            EXPECT_EQ(content.find('\r') == std::string::npos, one_line) << label;
            if (!one_line) {
              // The first line break comes after exactly 76 characters.
              EXPECT_EQ(content.find("\r\n"), 76u) << label;
            }
            EXPECT_EQ(e.note, compress == "false" ? "content: plain" : "content: zlib") << label;
          }
        }
        EXPECT_EQ(offsets, c.offsets) << label;
        const std::string log = ReadFileBytes(x.dir / "debug.log");
        // Each number is checked both ways: listed ones must be logged and all others must not.
        for (const char* number : {"U1", "U2", "U3", "U4", "U5"}) {
          const bool expected = std::find_if(c.exceptions.begin(), c.exceptions.end(), [&](const char* n) {
                                  return std::string(n) == number;
                                }) != c.exceptions.end();
          EXPECT_EQ(log.find(std::string("Upload Exception #") + number) != std::string::npos, expected)
              << label << " " << number;
        }
      }
    }
  }
}

TEST_F(Transfers, TheWholeFileUploadIsOneMultipartPost) {
  WriteFileBytes(Local("a.doc"), "edited content");
  Upload(agent(), Wire("a.doc"));
  const auto uploads = Journal("tessary_upload");
  ASSERT_EQ(uploads.size(), 1u);
  const auto& fields = uploads[0].fields;
  // Four fields, in this order: key, command, wire name and the file part ("edited content" is 14
  // bytes).
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"sessionkey", "key-alice"}));
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"command", "tessary_upload"}));
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"file", Wire("a.doc")}));
  EXPECT_EQ(fields[3],
            (std::pair<std::string, std::string>{"filedata", "[file part: 14 bytes, filename a.doc]"}));
  EXPECT_TRUE(Logged("Debug: Uploading " + Wire("a.doc")));
  EXPECT_TRUE(Logged("Debug: totalsize 14"));
  EXPECT_EQ(t.ui.statuses.back(), "Uploading...");
}

TEST_F(Transfers, EmptyFilesAndPausedBlocks) {
  // Build 428579 sends even an empty file as one tessary_put, with no offset or append field.
  session().ServerBuild = 428579;  // no whole-file upload
  WriteFileBytes(Local("empty.txt"), "");
  gateway().PutDocument(Wire("empty.txt"), "old content");
  Upload(agent(), Wire("empty.txt"));
  EXPECT_EQ(gateway().ReadDocument(Wire("empty.txt")), "");
  auto puts = Journal("tessary_put");
  ASSERT_EQ(puts.size(), 1u);
  std::vector<std::string> names;
  for (const auto& f : puts[0].fields) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{"sessionkey", "command", "file", "content"}));

  // Method 3 sends the empty file the same way.
  gateway().Reset();
  gateway().PutDocument(Wire("empty.txt"), "old content");
  // The 500 on the first tessary_put moves the upload to method 3, a form-encoded body with the
  // content field in encoded form.
  gateway().InjectFault(Fault::Status("tessary_put", 500));
  Upload(agent(), Wire("empty.txt"));
  EXPECT_EQ(gateway().ReadDocument(Wire("empty.txt")), "");
  puts = Journal("tessary_put");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(puts[1].body,
            "sessionkey=key-alice&command=tessary_put&file=%5CEmptyFilesAndPausedBlocks%5Cempty.txt&"
            "content=eJwDAAAAAAE%3D");

  // With the upload delay on (and a delay that is not a number: 5 s), every block waits first.
  TestAgent paused;
  Prepare(paused, "key-alice");
  paused.agent->session.ServerBuild = 428579;
  paused.SetUser("UseUploadDelay", "yes");
  // UploadDelay is not a number, so the 5 s default applies.
  paused.SetUser("UploadDelay", "abc");
  gateway().Reset();
  const std::string bytes = RandomBytes(5'000'001);
  WriteFileBytes(Local("b.bin", &paused), bytes);
  Upload(*paused.agent, Wire("b.bin"));
  EXPECT_EQ(gateway().ReadDocument(Wire("b.bin")), bytes);
  std::vector<std::string> offsets;
  for (const auto& e : Journal("tessary_put")) offsets.push_back(e.Field("offset").value_or(""));
  // 5,000,001 bytes in 2,500,000-byte blocks give offsets 0, 2,500,000 and 5,000,000 (the last
  // holds one byte). Three waits of 5000 give 15,000.
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "2500000", "5000000"}));
  EXPECT_EQ(paused.clock.TotalSlept(), 3 * 5000);
}

TEST_F(Transfers, UnchangedAndDamagedFilesAreNotSent) {
  gateway().PutDocument(Wire("a.doc"), "unchanged content");
  WriteFileBytes(Local("a.doc"), "unchanged content");
  RemoteDir(agent(), true);
  Upload(agent(), Wire("a.doc"));
  WriteFileBytes(Local("b.docx"), "123456789");
  // b.docx is judged damaged and only a message is shown. Neither file causes a request beyond the
  // earlier listing.
  Upload(agent(), Wire("b.docx"));
  EXPECT_EQ(Commands(), std::vector<std::string>{"tessary_dir"});
  EXPECT_EQ(session().ChangedFiles, 0);
  EXPECT_FALSE(session().UploadStarted);
  EXPECT_EQ(t.ui.messages,
            std::vector<std::string>{
                "The file you are trying to upload is damaged. The uploading will be halted."});
}

// ---------------------------------------------------------------------------------------------------
// Verification and recovery

TEST_F(Transfers, AMismatchEndsWithError8UnlessRetryAfterCompare) {
  gateway().PutDocument(Wire("a.doc"), "what the server holds");
  WriteFileBytes(Local("a.doc"), "the user's edits");
  RemoteDir(agent(), true);
  gateway().ClearJournal();
  EXPECT_EQ(ExitOf([&] { CompareWithRetry(agent(), Wire("a.doc")); }), kExitFatal);
  EXPECT_EQ(t.ui.errors,
            std::vector<std::string>{"Error: Upload has failed (connect to webserver and access file to "
                                     "retry this upload) (Error #8)"});
  // The comparison uses the listing taken before, so the failing check sends nothing.
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(Logged("Debug: compare failed: (" + Md5Of("the user's edits") + ") (" +
                     Md5Of("what the server holds") + ")"));

  // With the retry: one more upload, one listing, one comparison.
  TestAgent retry;
  PrepareRetry(retry, "the user's edits");
  gateway().ClearJournal();
  // With RetryAfterCompare the mismatch triggers one upload and a new listing, and that comparison
  // passes.
  CompareWithRetry(*retry.agent, Wire("a.doc"));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"tessary_upload", "tessary_dir"}));
  EXPECT_EQ(gateway().ReadDocument(Wire("a.doc")), "the user's edits");

  // A server that answers the upload but keeps the old file: the second mismatch is final.
  TestAgent lost;
  PrepareRetry(lost, "lost edits");
  // The gateway answers "ok" but keeps its document, so the relisted digest still differs.
  gateway().InjectFault(Fault::Reply("tessary_upload", "ok"));
  EXPECT_EQ(ExitOf([&] { CompareWithRetry(*lost.agent, Wire("a.doc")); }), kExitFatal);
  ASSERT_EQ(lost.ui.errors.size(), 1u);
  EXPECT_NE(lost.ui.errors[0].find("(Error #8)"), std::string::npos);
  // The final failure leaves the user's local copy as it was.
  EXPECT_EQ(ReadFileBytes(Local("a.doc", &lost)), "lost edits");
}

TEST_F(Transfers, AFileMissingFromTheListingEndsWithError9UnlessRetryAfterCompare) {
  WriteFileBytes(Local("a.doc"), "never arrived");
  // The document was never put on the gateway, so the listing lacks it and the comparison ends
  // with Error #9.
  RemoteDir(agent(), true);
  EXPECT_EQ(ExitOf([&] { CompareWithRetry(agent(), Wire("a.doc")); }), kExitFatal);
  ASSERT_EQ(t.ui.errors.size(), 1u);
  EXPECT_NE(t.ui.errors[0].find("(Error #9)"), std::string::npos);
  EXPECT_TRUE(Logged("Debug: not found"));

  TestAgent retry;
  PrepareRetry(retry, "never arrived");
  CompareWithRetry(*retry.agent, Wire("a.doc"));
  EXPECT_EQ(gateway().ReadDocument(Wire("a.doc")), "never arrived");
}

TEST_F(Transfers, CheckFilesFindEditsThatNeverReachedTheServer) {
  WriteFileBytes(Local("a.doc"), "downloaded");
  WriteCheckFile(agent(), Wire("a.doc"));
  // The check file holds the digest of the copy at the time it was written.
  EXPECT_EQ(ReadFileBytes(Local("a.doc_check")), Md5Of("downloaded"));  // 32 characters, no line end
  EXPECT_TRUE(CheckCheck(agent(), Wire("a.doc")));
  EXPECT_FALSE(agent().session.KeptLocalCopy);

  struct Case {
    std::string setting;
    std::deque<std::string> answers;
    bool download;
  } cases[] = {{"", {}, false}, {"yes", {"ok"}, false}, {"yes", {"cancel"}, true}};
  for (const Case& c : cases) {
    TestAgent x;
    Prepare(x, "key-alice");
    x.SetUser("checkuselocalfile", c.setting);
    x.ui.answers = c.answers;
    WriteFileBytes(Local("a.doc", &x), "downloaded");
    WriteCheckFile(*x.agent, Wire("a.doc"));
    WriteFileBytes(Local("a.doc", &x), "downloaded, then edited");
    EXPECT_EQ(CheckCheck(*x.agent, Wire("a.doc")), c.download) << c.setting;
    EXPECT_EQ(x.agent->session.KeptLocalCopy, !c.download) << c.setting;
    if (c.setting == "yes") {
      EXPECT_EQ(x.ui.confirmations,
                std::vector<std::string>{"Local file has NOT been uploaded, use local file?"});
    } else {
      EXPECT_EQ(x.ui.messages,
                std::vector<std::string>{"Local file has NOT been uploaded, local file will be used."});
    }
  }

  // Nothing to protect: no check file, or an empty copy.
  TestAgent fresh;
  Prepare(fresh, "key-alice");
  WriteFileBytes(Local("b.doc", &fresh), "no check file");
  EXPECT_TRUE(CheckCheck(*fresh.agent, Wire("b.doc")));
  WriteFileBytes(Local("c.doc_check", &fresh), Md5Of("x"));
  WriteFileBytes(Local("c.doc", &fresh), "");
  // The check file's digest differs from the empty copy, yet an empty copy counts as nothing to
  // protect.
  EXPECT_TRUE(CheckCheck(*fresh.agent, Wire("c.doc")));
  EXPECT_TRUE(fresh.ui.messages.empty());
  EXPECT_TRUE(fresh.ui.confirmations.empty());
}

TEST_F(Transfers, AnUnreadableCopyEndsTheRunAndReleasesTheReservationOfAnEdit) {
  // An edit run whose lock must be released when the run ends early.
  session().strCommand = "edit";
  Lock(agent(), folder_);
  WriteFileBytes(Local("a.doc"), "held");
  WriteCheckFile(agent(), Wire("a.doc"));
  std::error_code ec;
  auto editor = agent().files().Open(Local("a.doc"), OpenMode::kDenyWrite, ec);
  ASSERT_TRUE(editor);
  gateway().ClearJournal();
  EXPECT_EQ(ExitOf([&] { CheckCheck(agent(), Wire("a.doc")); }), kExitFatal);
  // The only request is the unlock, and the gateway's lock list is empty afterwards.
  EXPECT_EQ(Commands(), std::vector<std::string>{"tessary_unlock"});
  EXPECT_TRUE(gateway().Locks().empty());
  EXPECT_EQ(t.ui.messages,
            std::vector<std::string>{"File can not be opened. Check if the file is not opened by "
                                     "another instance of the transfer agent."});
  EXPECT_EQ(ReadFileBytes(Local("a.doc")), "held");
}

// ---------------------------------------------------------------------------------------------------
// Folder transfers

TEST_F(Transfers, AFolderUploadMirrorsTheLocalFolderOntoTheServer) {
  gateway().PutDocument(Wire("a.doc"), "a, the old version");
  gateway().PutDocument(Wire("b.doc"), "b, deleted by the user");
  gateway().PutDocument(Wire("sub\\c.doc"), "c, unchanged");
  gateway().PutDocument(Wire("main.doc"), "the document itself, missing locally");
  WriteFileBytes(Local("a.doc"), "a, edited by the user");
  WriteFileBytes(Local("sub/c.doc"), "c, unchanged");
  WriteFileBytes(Local("d.doc"), "d, a new document");
  // The _check file is local bookkeeping and is not uploaded.
  WriteFileBytes(Local("a.doc_check"), "not sent");
  // Folder mode with main.doc as the document: a and d are sent and b is deleted. main.doc stays
  // on the server although it is missing locally.
  ExecuteUpload(agent(), folder_, "main.doc", "true");

  EXPECT_EQ(gateway().ReadDocument(Wire("a.doc")), "a, edited by the user");
  EXPECT_EQ(gateway().ReadDocument(Wire("d.doc")), "d, a new document");
  EXPECT_EQ(gateway().ReadDocument(Wire("b.doc")), std::nullopt);
  EXPECT_EQ(gateway().ReadDocument(Wire("main.doc")), "the document itself, missing locally");
  EXPECT_EQ(gateway().ReadDocument(Wire("a.doc_check")), std::nullopt);
  const auto deletes = Journal("delete_file");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].Field("file"), Wire("b.doc"));
  EXPECT_NE(std::find(t.ui.statuses.begin(), t.ui.statuses.end(), "Cleaning..."), t.ui.statuses.end());
  // Two files sent plus one deletion make 3.
  EXPECT_EQ(session().ChangedFiles, 3);  // a and d sent, b deleted
  ASSERT_EQ(gateway().Signals().size(), 1u);
  EXPECT_EQ(gateway().Signals()[0].file, Wire("main.doc"));
  // Caching keeps the copies and writes the one check file.
  EXPECT_TRUE(fs::exists(Local("a.doc")));
  EXPECT_TRUE(fs::exists(Local("main.doc_check")));
}

TEST_F(Transfers, AFolderUploadWithOnlyADeletionStillSignals) {
  gateway().PutDocument(Wire("a.doc"), "a");
  gateway().PutDocument(Wire("b.doc"), "b");
  WriteFileBytes(Local("a.doc"), "a");
  // No content differs, but deleting b.doc is a change, so the signal is still sent.
  ExecuteUpload(agent(), folder_, "a.doc", "true");
  EXPECT_EQ(Journal("tessary_upload").size(), 0u);
  EXPECT_EQ(Journal("delete_file").size(), 1u);
  EXPECT_EQ(gateway().Signals().size(), 1u);
}

TEST_F(Transfers, ASingleUploadOfAnUnchangedDocumentSendsNoSignal) {
  gateway().PutDocument(Wire("a.doc"), "unchanged content");
  WriteFileBytes(Local("a.doc"), "unchanged content");
  for (const char* flag : {"false", "TRUE", "yes"}) {  // all single mode
    ExecuteUpload(agent(), folder_, "a.doc", flag);
    EXPECT_TRUE(gateway().Signals().empty()) << flag;
    EXPECT_EQ(Journal("delete_file").size(), 0u) << flag;
  }
  // Even without a change or a signal, the single-mode upload writes the check file.
  EXPECT_EQ(ReadFileBytes(Local("a.doc_check")), Md5Of("unchanged content"));

  WriteFileBytes(Local("a.doc"), "changed content");
  t.SetUser("Caching", "no");
  TestAgent x;
  Prepare(x, "key-alice");
  x.SetUser("Caching", "no");
  WriteFileBytes(Local("a.doc", &x), "changed content");
  ExecuteUpload(*x.agent, folder_, "a.doc", "false");
  EXPECT_EQ(gateway().Signals().size(), 1u);
  EXPECT_EQ(gateway().ReadDocument(Wire("a.doc")), "changed content");
  // With caching off, the copy is removed once the upload is verified.
  EXPECT_FALSE(fs::exists(Local("a.doc", &x)));  // verified, and caching is off
}

TEST_F(Transfers, ALocalUploadSendsPreparedFilesToTheGivenServerAndRemovesThem) {
  WriteFileBytes(Local("new.doc"), "prepared by a script");
  WriteFileBytes(Local("sub/other.doc"), "and another");
  session().strServer = "unused.example";
  // The given server replaces strServer for the run.
  ExecuteLocalUpload(agent(), gateway().HttpServer(), folder_, "new.doc", "true");
  EXPECT_EQ(session().strServer, gateway().HttpServer());
  EXPECT_EQ(gateway().ReadDocument(Wire("new.doc")), "prepared by a script");
  EXPECT_EQ(gateway().ReadDocument(Wire("sub\\other.doc")), "and another");
  EXPECT_FALSE(fs::exists(Local("new.doc")));
  EXPECT_FALSE(fs::exists(Local("sub/other.doc")));
  // The sent files are removed and no check file is written.
  EXPECT_FALSE(fs::exists(Local("new.doc_check")));
  EXPECT_EQ(gateway().Signals().size(), 1u);
  // No listing comes before the first upload.
  EXPECT_EQ(Commands().front(), "tessary_upload");  // no listing before
}

TEST_F(Transfers, AFolderDownloadFetchesEveryListedFileUnlessEditsWereNeverSent) {
  gateway().PutDocument(Wire("a.doc"), "a");
  gateway().PutDocument(Wire("sub\\b.doc"), RandomBytes(200'000));
  ExecuteDownload(agent(), folder_, "a.doc", "true");
  EXPECT_EQ(ReadFileBytes(Local("a.doc")), "a");
  EXPECT_EQ(ReadFileBytes(Local("sub/b.doc")), gateway().ReadDocument(Wire("sub\\b.doc")));
  EXPECT_EQ(ReadFileBytes(Local("a.doc_check")), Md5Of("a"));
  EXPECT_TRUE(Logged("strIncludeSubs=true"));

  WriteFileBytes(Local("a.doc"), "a, edited and never sent");
  gateway().ClearJournal();
  // The copy was edited after its check file was written, so the run makes no request and keeps
  // the edit.
  ExecuteDownload(agent(), folder_, "a.doc", "true");
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(ReadFileBytes(Local("a.doc")), "a, edited and never sent");
  // The check file still holds the digest of the last download.
  EXPECT_EQ(ReadFileBytes(Local("a.doc_check")), Md5Of("a"));
  EXPECT_TRUE(session().KeptLocalCopy);
}

// ---------------------------------------------------------------------------------------------------
// Connections

TEST_F(Transfers, OneConnectionServesTheRequestsOfARunAtOneTlsVersion) {
  UseServer(true);
  // 300,000 switches downloads to 200,000-byte blocks.
  t.SetUser("UploadLimit", "300000");  // block-wise, 200,000-byte blocks
  session().ServerBuild = 428579;      // block-wise uploads
  const std::string bytes = RandomBytes(1'000'000);
  gateway().PutDocument(Wire("a.doc"), bytes);
  ListAndDownload("a.doc");
  WriteFileBytes(Local("a.doc"), bytes + "edited");
  Upload(agent(), Wire("a.doc"));
  RemoteDir(agent(), true);
  CompareWithRetry(agent(), Wire("a.doc"));
  const auto journal = Journal();
  // The upload sends 1,000,006 bytes in 200,000-byte blocks, which is 6 blocks with the last
  // holding 6 bytes.
  ASSERT_EQ(journal.size(), 20u);  // listing, 2 + 2 x 5 for the download, 6 blocks, listing
  for (const auto& e : journal) {
    EXPECT_EQ(e.connection, journal[0].connection) << e.seq << " " << e.command;
    EXPECT_EQ(e.tls, "TLSv1.2");
  }

  // The streamed GET negotiates its TLS version: a connection of its own, reused by the next one.
  t.SetUser("UploadLimit", "");
  TestAgent streamed;
  Prepare(streamed, "key-alice");
  streamed.agent->session.strServer = gateway().HttpsServer();
  gateway().ClearJournal();
  RemoteDir(*streamed.agent, true);
  Download(*streamed.agent, Wire("a.doc"));
  gateway().PutDocument(Wire("b.doc"), bytes);
  streamed.agent->session.strFilename = "b.doc";
  RemoteDir(*streamed.agent, true);
  Download(*streamed.agent, Wire("b.doc"));
  const auto requests = Journal();
  ASSERT_EQ(requests.size(), 4u);
  // Requests 0 and 2 are the listings, and requests 1 and 3 are the streamed GETs. Each pair
  // shares a connection, but the two pairs do not.
  EXPECT_EQ(requests[0].connection, requests[2].connection);
  EXPECT_EQ(requests[1].connection, requests[3].connection);
  EXPECT_NE(requests[0].connection, requests[1].connection);
}

// ---------------------------------------------------------------------------------------------------
// Names

TEST_F(Transfers, NamesWithAmpersandPercentPlusBlanksAndAccentsTravelEndToEnd) {
  const std::string name =
      "R&D 100%+1 \xc3\x9c"
      "ber caf\xc3\xa9.doc";
  // The subfolder also holds &, %, + and a blank, so the folder part of the wire name is escaped
  // too.
  const std::string subfolder = "Q&A 50% +x \xc3\xa9\\";
  struct Method {
    const char* label;
    std::string limit;  // downloads: streamed when empty
    int32_t build;      // uploads: method 1 from 428580
    std::vector<Fault> faults;
  } methods[] = {
      {"streamed, method 1", "", 428600, {}},
      {"blocks, method 2", "3000000", 428579, {}},
      {"blocks, method 3", "3000000", 428579, {Fault::Status("tessary_put", 500)}},
  };
  int round = 0;
  for (const Method& m : methods) {
    TestAgent x;
    Prepare(x, "key-alice");
    x.SetUser("UploadLimit", m.limit);
    x.agent->session.ServerBuild = m.build;
    x.agent->session.strPath = folder_ + subfolder;
    x.agent->session.strFilename = name;
    const std::string wire = folder_ + subfolder + name;
    // A new seed each round keeps one method's content from matching another's.
    const std::string bytes = RandomBytes(150'000, ++round);
    gateway().Reset();
    gateway().PutDocument(wire, bytes);
    RemoteDir(*x.agent, true);
    ASSERT_EQ(x.agent->remote_files.RemoteNames(), std::vector<std::string>{wire}) << m.label;
    Download(*x.agent, wire);
    // The wire name already starts with a backslash, so it is appended straight after
    // data/tessary.
    const std::string local = x.dir / ("data/tessary" + ReplaceBackslashes(wire));
    EXPECT_EQ(ReadFileBytes(local), bytes) << m.label;

    for (const Fault& f : m.faults) gateway().InjectFault(f);
    WriteFileBytes(local, bytes + "edited");
    Upload(*x.agent, wire);
    RemoteDir(*x.agent, true);
    CompareWithRetry(*x.agent, wire);
    EXPECT_EQ(gateway().ReadDocument(wire), bytes + "edited") << m.label;
    // Each injected fault costs exactly one failure before the next method succeeds.
    EXPECT_EQ(x.agent->session.FailureCount, static_cast<int>(m.faults.size())) << m.label;
  }
}

}  // namespace
}  // namespace tessary
