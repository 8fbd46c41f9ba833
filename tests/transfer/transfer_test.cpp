// The transfer operations' own rules on fake HTTP clients: listing replies, the lock dialogue, block
// sizes, the skip tests and the encodings. Their traffic with a real gateway is tested in
// transfer_integration_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "base/exit.h"
#include "core/agent.h"
#include "gateway/fake_http.h"
#include "support/sandbox.h"
#include "transfer/encoding.h"
#include "transfer/folder_transfer.h"
#include "transfer/listing.h"
#include "transfer/lock.h"
#include "transfer/upload.h"

namespace tessary {
namespace {

using testing::ExitOf;
using testing::FakeAnswer;
using testing::FakeExchange;
using testing::FakeHttp;
using testing::ReadFileBytes;
using testing::TestAgent;
using testing::WriteFileBytes;

// An agent whose requests are answered, in order, from `replies` ("ok" once they run out).
struct Transfer {
  // Builds a session for server "dms" with key "S3CR3T" in folder "\p\" on file "a.doc" at build
  // 428600. Tests change these fields afterwards and never pass them to the functions under test.
  Transfer() {
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.SetUser("Language", "uk");
    // The domain entry is keyed by "dms", the same name as strServer, so the agent finds this
    // per-server setting for the session's server.
    t.user.Set(std::string(kDomainsKey) + "dms", "usessl", "no");
    SessionState& s = agent().session;
    s.strServer = "dms";
    s.strSessionkey = "S3CR3T";
    s.strPath = "\\p\\";
    s.strFilename = "a.doc";
    s.ServerBuild = 428600;
    // The lambda captures `this`, so a test can fill `replies` at any point before the request
    // goes out. A Transfer must stay where it was built: a copy would still serve the original
    // object's queue.
    http.answer = [this](const FakeExchange&) {
      if (replies.empty()) return FakeAnswer::Reply("ok");
      std::string reply = replies.front();
      replies.pop_front();
      return FakeAnswer::Reply(reply);
    };
    // From here on, every gateway request goes to the fake client and is recorded in
    // http.exchanges, which Commands and the tests read.
    agent().gateway.SetClientFactory(http.Factory());
  }
  Agent& agent() { return *t.agent; }
  // The command of every request, in order.
  std::vector<std::string> Commands() const {
    // Only URL-encoded bodies carry "command=". The multipart uploads in
    // Upload.BlockPartsCarryTheirLabels are checked through their parts instead.
    std::vector<std::string> commands;
    for (const auto& x : http.exchanges) {
      const std::string& body = x.request.body;
      const size_t at = body.find("command=");
      // The value runs from just past "command=" (8 characters) to the next '&'. For
      // "sessionkey=S3CR3T&command=tessary_unlock&dir=%5Cq%5C" this yields "tessary_unlock". If
      // the command is the last field, find returns npos and substr takes the rest of the body.
      commands.push_back(body.substr(at + 8, body.find('&', at) - at - 8));
    }
    return commands;
  }
  std::string LogText() { return ReadFileBytes(t.dir / "debug.log"); }
  std::string WorkingCopy(const std::string& name) { return t.dir / ("data/tessary/" + name); }

  TestAgent t;
  FakeHttp http;
  std::deque<std::string> replies;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

// Pairs each name with the digest at the same index, in the order the listing stored them, so
// tests see both order and duplicates.
Entries Listed(Agent& agent) {
  Entries entries;
  const RemoteFileTable& table = agent.remote_files;
  for (int i = 0; i < table.RemoteCount(); ++i)
    entries.emplace_back(table.RemoteNames()[i], table.RemoteDigests()[i]);
  return entries;
}

TEST(RemoteDir, ParsesNameAndDigestFields) {
  const std::string empty_md5 = "d41d8cd98f00b204e9800998ecf8427e";
  struct Case {
    std::string reply;
    Entries entries;
  } cases[] = {
      {"\\p\\a.doc*" + empty_md5 + "*", {{"\\p\\a.doc", empty_md5}}},
      // A check file's digest is dropped with it, never taken for a name.
      {"\\p\\a.doc*11*\\p\\a.doc_check*22*", {{"\\p\\a.doc", "11"}}},
      {"\\p\\~$a.doc*11*\\p\\.~lock.b.odt#*22*\\p\\c.doc*33*", {{"\\p\\c.doc", "33"}}},
      {"*", {}},
      {"\\p\\a.doc*", {{"\\p\\a.doc", ""}}},
      {"**\\p\\a.doc*11*", {{"\\p\\a.doc", "11"}}},
      {"\\p\\a.doc*11*tail without a star", {{"\\p\\a.doc", "11"}}},
      {"\\p\\sub\\b c.doc*22*\\p\\a.doc*11*", {{"\\p\\sub\\b c.doc", "22"}, {"\\p\\a.doc", "11"}}},
  };
  // Each case gets a fresh Transfer, so neither the reply queue nor the remote table carries over.
  // Each reply here contains at least one star, so exactly one request is expected: a star ends
  // retrying even when the list comes out empty, as with "*".
  for (const Case& c : cases) {
    Transfer x;
    x.replies = {c.reply};
    RemoteDir(x.agent(), true);
    EXPECT_EQ(Listed(x.agent()), c.entries) << c.reply;
    EXPECT_EQ(x.http.exchanges.size(), 1u) << c.reply;
  }
}

TEST(RemoteDir, SendsThePathAndTheFileOnlyWhenAsked) {
  Transfer x;
  // The expected bodies show "&" encoded twice ("&" → "%26" → "%2526") while the backslash is
  // encoded once as "%5C". A bare "&" would otherwise split the form fields.
  x.agent().session.strPath = "\\R&D\\";
  x.agent().session.strFilename = "a&b.doc";
  x.replies = {"*", "*"};
  RemoteDir(x.agent(), true);
  // With false, the "file" field is left out entirely instead of being sent empty.
  RemoteDir(x.agent(), false);
  EXPECT_EQ(x.http.exchanges[0].request.body,
            "sessionkey=S3CR3T&command=tessary_dir&path=%5CR%2526D%5C&file=a%2526b.doc");
  EXPECT_EQ(x.http.exchanges[1].request.body, "sessionkey=S3CR3T&command=tessary_dir&path=%5CR%2526D%5C");
  EXPECT_EQ(x.t.ui.statuses.back(), "Analyzing...");
}

TEST(RemoteDir, AnEmptyReplyIsAskedFourMoreTimesAndThenFails) {
  Transfer x;
  // Two empty replies cost two retries of 5000 ms each on the fake clock, hence 10000. The third
  // reply is parsed normally.
  x.replies = {"", "", "\\p\\a.doc*11*"};
  RemoteDir(x.agent(), true);
  EXPECT_EQ(Listed(x.agent()), (Entries{{"\\p\\a.doc", "11"}}));
  EXPECT_EQ(x.t.clock.TotalSlept(), 10000);

  Transfer silent;
  silent.replies = {"", "", "", "", ""};
  // One first try plus four retries makes five requests and 4 × 5000 = 20000 ms slept before the
  // fatal exit with error #3.
  EXPECT_EQ(ExitOf([&] { RemoteDir(silent.agent(), true); }), kExitFatal);
  EXPECT_EQ(silent.http.exchanges.size(), 5u);
  EXPECT_EQ(silent.t.clock.TotalSlept(), 20000);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NE(silent.LogText().find("Debug: RemoteDir retry " + std::to_string(i)), std::string::npos) << i;
  }
  ASSERT_EQ(silent.t.ui.errors.size(), 1u);
  EXPECT_EQ(silent.t.ui.errors[0], "Error: Failed to connect to server (Error #3)");
}

TEST(RemoteDir, AReplyWithoutAnyStarFailsAtOnce) {
  Transfer x;
  // Unlike an empty reply, a non-empty reply with no star is not retried. The server's text goes
  // to the debug log before the exit.
  x.replies = {"Internal error"};
  EXPECT_EQ(ExitOf([&] { RemoteDir(x.agent(), true); }), kExitFatal);
  EXPECT_EQ(x.http.exchanges.size(), 1u);
  EXPECT_NE(x.LogText().find("RemoteDir: from server: Internal error"), std::string::npos);
}

TEST(RemoteDir, ANameOutsideTheWorkingFolderIsRefusedAndAnEditReleasesItsReservation) {
  // The bad name is the second entry, after an acceptable one, so one escaping entry fails the
  // whole listing. For an "edit" the folder reservation is released with tessary_unlock before
  // exiting.
  for (const std::string bad : {"\\p\\..\\..\\.bashrc", "C:\\evil.doc", "\\p\\sub\\..\\..\\..\\x"}) {
    Transfer x;
    x.agent().session.strCommand = "edit";
    x.replies = {"\\p\\a.doc*11*" + bad + "*22*"};
    EXPECT_EQ(ExitOf([&] { RemoteDir(x.agent(), false); }), kExitFatal) << bad;
    EXPECT_EQ(x.Commands(), (std::vector<std::string>{"tessary_dir", "tessary_unlock"})) << bad;
    ASSERT_EQ(x.t.ui.errors.size(), 1u);
    EXPECT_EQ(x.t.ui.errors[0], "Error: The name leads outside the working folder and is refused: " + bad);
  }
  Transfer view;
  view.agent().session.strCommand = "view";
  view.replies = {"\\..\\x*1*"};
  // A "view" sends no unlock, so the only request is the listing itself.
  EXPECT_EQ(ExitOf([&] { RemoteDir(view.agent(), false); }), kExitFatal);
  EXPECT_EQ(view.Commands(), std::vector<std::string>{"tessary_dir"});
}

TEST(RemoteDir, TheTableHoldsTwentyThousandEntriesAndStopsClearlyBeyond) {
  std::string reply;
  // Builds exactly kCapacity entries, each "\p\f<i>*1*". The error text expects this to be 20000.
  for (int i = 0; i < RemoteFileTable::kCapacity; ++i) reply += "\\p\\f" + std::to_string(i) + "*1*";
  Transfer full;
  full.replies = {reply};
  RemoteDir(full.agent(), false);
  EXPECT_EQ(full.agent().remote_files.RemoteCount(), RemoteFileTable::kCapacity);

  Transfer over;
  over.replies = {reply + "\\p\\one-more*1*"};
  EXPECT_EQ(ExitOf([&] { RemoteDir(over.agent(), false); }), kExitFatal);
  ASSERT_EQ(over.t.ui.errors.size(), 1u);
  EXPECT_NE(over.t.ui.errors[0].find("Too many files: the list RemoteNames holds no more than 20000"),
            std::string::npos);
  // On overflow the count stops at the capacity instead of growing past it.
  EXPECT_EQ(over.agent().remote_files.RemoteCount(), RemoteFileTable::kCapacity);
}

TEST(Listing, TemporaryNames) {
  // The patterns are tested on the last component, and a colon ends the folder part as a backslash
  // does, as "C:~x.tmp" shows.
  for (const char* name : {"~$report.doc", "~WRL0001.tmp", ".~lock.report.odt#", "report.doc_check",
                           "\\p\\~$report.doc", "\\p\\sub\\x.doc_check", "C:~x.tmp"}) {
    EXPECT_TRUE(IsTemporaryName(name)) << name;
  }
  // A leading tilde alone, a ".tmp" ending alone, or "~$" inside a folder name does not make a
  // name temporary.
  for (const char* name : {"report.tmp", "~report.doc", "report.doc", "\\p~$\\report.doc", "x_check.doc"}) {
    EXPECT_FALSE(IsTemporaryName(name)) << name;
  }
}

TEST(Listing, LocalFilesWithAndWithoutSubfolders) {
  Transfer x;
  for (const char* name :
       {"p/a.doc", "p/a.doc_check", "p/~$a.doc", "p/.hidden", "p/sub/b.doc", "p/sub/deep/c.doc"}) {
    WriteFileBytes(x.WorkingCopy(name), "x");
  }
  // The lambda sorts the list so the expectations do not depend on the order in which directory
  // entries are read.
  auto sorted = [&] {
    std::vector<std::string> files = x.agent().remote_files.LocalFiles();
    std::sort(files.begin(), files.end());
    return files;
  };
  // Without subfolders only "a.doc" is listed. The check file, the "~$" file and the dot file are
  // left out even at the top level.
  ListLocalFiles(x.agent());
  EXPECT_EQ(sorted(), std::vector<std::string>{"\\p\\a.doc"});
  x.agent().session.strIncludeSubs = "true";
  ListLocalFiles(x.agent());
  EXPECT_EQ(sorted(), (std::vector<std::string>{"\\p\\a.doc", "\\p\\sub\\b.doc", "\\p\\sub\\deep\\c.doc"}));
  x.agent().session.strPath = "\\missing\\";
  // A folder that does not exist yields an empty list rather than an exit.
  ListLocalFiles(x.agent());
  EXPECT_TRUE(sorted().empty());
}

TEST(Lock, GrantedTakenOverOrRefused) {
  struct Case {
    const char* label;
    std::deque<std::string> replies;
    std::string disallow;
    std::deque<std::string> answers;
    // -1 is a sentinel that ExitOf returns when Lock comes back normally.
    int exit;  // -1: Lock returned
    std::vector<std::string> commands;
  } cases[] = {
      {"granted", {"ok"}, "", {}, -1, {"tessary_try_to_lock"}},
      {"taken over", {"Locked by bob."}, "no", {"ok"}, -1, {"tessary_try_to_lock", "tessary_force_lock"}},
      {"takeover cancelled", {"Locked by bob."}, "", {"cancel"}, kExitOk, {"tessary_try_to_lock"}},
      {"ok in capitals is no grant", {"OK"}, "", {"cancel"}, kExitOk, {"tessary_try_to_lock"}},
      {"takeover not allowed", {"Locked by bob."}, "yes", {"ok"}, kExitFatal, {"tessary_try_to_lock"}},
      {"fatal error", {"FATAL ERROR: unknown session key"}, "", {"ok"}, kExitFatal, {"tessary_try_to_lock"}},
  };
  for (const Case& c : cases) {
    Transfer x;
    x.replies = c.replies;
    // An empty `disallow` leaves the setting unset. The "takeover cancelled" case shows that by
    // default the user is asked rather than refused.
    if (!c.disallow.empty()) x.t.SetUser("disallow_takeover_lock", c.disallow);
    x.t.ui.answers = c.answers;
    // Lock sets session.strPath to the folder it was given even on the paths that exit, which the
    // next check relies on.
    EXPECT_EQ(ExitOf([&] { Lock(x.agent(), "\\q\\"); }), c.exit) << c.label;
    EXPECT_EQ(x.Commands(), c.commands) << c.label;
    EXPECT_EQ(x.agent().session.strPath, "\\q\\") << c.label;
    EXPECT_EQ(x.t.ui.statuses.front(), "Locking...") << c.label;
  }

  Transfer question;
  question.replies = {"Locked by bob."};
  ExitOf([&] { Lock(question.agent(), "\\q\\"); });
  EXPECT_EQ(question.t.ui.confirmations,
            std::vector<std::string>{"Locked by bob. Do you want to change it anyway?"});
  Transfer fatal;
  fatal.replies = {"FATAL ERROR: no"};
  ExitOf([&] { Lock(fatal.agent(), "\\q\\"); });
  // For a fatal reply the server text is shown with " Could not obtain lock" appended, and no
  // takeover question is asked.
  EXPECT_EQ(fatal.t.ui.messages, std::vector<std::string>{"FATAL ERROR: no Could not obtain lock"});
  EXPECT_TRUE(fatal.t.ui.confirmations.empty());
  Transfer disallowed;
  disallowed.t.SetUser("disallow_takeover_lock", "yes");
  disallowed.replies = {"Locked by bob."};
  ExitOf([&] { Lock(disallowed.agent(), "\\q\\"); });
  // When takeover is disallowed, the lock holder's text is shown as it is, without the question.
  EXPECT_EQ(disallowed.t.ui.messages, std::vector<std::string>{"Locked by bob."});
}

TEST(Lock, EmptyRepliesUnlockAndRetryFourTimes) {
  Transfer x;
  // The replies alternate between the lock attempt and the unlock that follows each empty answer.
  // The final "ok" grants the fifth attempt, giving nine requests.
  x.replies = {"", "ok", "", "ok", "", "ok", "", "ok", "ok"};
  Lock(x.agent(), "\\q\\");
  std::vector<std::string> expected = {"tessary_try_to_lock"};
  for (int i = 0; i < 4; ++i) {
    expected.emplace_back("tessary_unlock");
    expected.emplace_back("tessary_try_to_lock");
  }
  EXPECT_EQ(x.Commands(), expected);
  // Each retry waits 2000 and then 3000 ms on the fake clock, 5000 per retry over four retries.
  EXPECT_EQ(x.t.clock.TotalSlept(), 4 * (2000 + 3000));
  for (int i = 1; i <= 4; ++i)
    EXPECT_NE(x.LogText().find("Debug: Lock retry " + std::to_string(i)), std::string::npos);

  Transfer silent;
  // Nine empty replies cover the unlocks too, so an empty unlock answer does not stop the retries.
  // The error number is #4, not the listing's #3.
  silent.replies = {"", "", "", "", "", "", "", "", ""};
  EXPECT_EQ(ExitOf([&] { Lock(silent.agent(), "\\q\\"); }), kExitFatal);
  EXPECT_EQ(silent.t.ui.errors, std::vector<std::string>{"Error: Failed to connect to server (Error #4)"});
}

TEST(Lock, UnlockSendsOneRequestWhateverTheAnswer) {
  Transfer x;
  x.replies = {"The folder is locked by bob, not by you."};
  Unlock(x.agent(), "\\q\\");
  EXPECT_EQ(x.Commands(), std::vector<std::string>{"tessary_unlock"});
  // The folder goes in a "dir" field here, whereas RemoteDir sends "path".
  EXPECT_EQ(x.http.exchanges[0].request.body, "sessionkey=S3CR3T&command=tessary_unlock&dir=%5Cq%5C");
  EXPECT_EQ(x.t.ui.statuses.back(), "Unlocking...");
}

TEST(Upload, TransferBlockSizes) {
  struct Case {
    std::string limit;
    int failures;
    int64_t size;
  } cases[] = {
      {"", 0, 2'500'000},        {"", 1, 1'250'000},
      {"", 2, 500'000},          {"", 3, 100'000},
      {"", 4, 50'000},           {"", 5, 25'000},
      {"", 6, 2'500'000},        {"", 9, 2'500'000},
      {"3000000", 0, 2'000'000}, {"3000000", 1, 1'000'000},
      {"abc", 0, 2'500'000},     {"100", 0, 20'000},
      {"0", 0, 20'000},          {"90000000", 0, 10'000'000},
      {"1000000", 5, 20'000},    {"-5", 0, 20'000},
  };
  for (const Case& c : cases) {
    Transfer x;
    if (!c.limit.empty()) x.t.SetUser("UploadLimit", c.limit);
    // FailureCount is set directly on the session; no transfer is needed to reach a given row.
    x.agent().session.FailureCount = c.failures;
    EXPECT_EQ(TransferBlockSize(x.agent()), c.size) << "'" << c.limit << "' " << c.failures;
  }
}

TEST(Upload, DamagedSmallOfficeFilesAndUnchangedFilesAreSkipped) {
  struct Case {
    std::string name;
    std::string bytes;  // "<missing>": no local file
    std::string setting;
    bool skipped;
    bool told;
  } cases[] = {
      {"report.docx", "123456789", "", true, true},   {"report.txt", "123456789", "", false, false},
      {"report.doc", "1234567890", "", false, false}, {"report.doc", "<missing>", "", true, true},
      {"report.pdf", "tiny", "pdf", true, true},      {"report.doc", "tiny", "pdf", false, false},
      {"report.DOC", "tiny", "", false, false},
  };
  for (const Case& c : cases) {
    Transfer x;
    if (!c.setting.empty()) x.t.SetUser("TooSmallVerificationExtensions", c.setting);
    if (c.bytes != "<missing>") WriteFileBytes(x.WorkingCopy("p/" + c.name), c.bytes);
    EXPECT_EQ(CheckUploadSkipped(x.agent(), "\\p\\" + c.name, false), c.skipped)
        << c.name << " " << c.setting;
    EXPECT_EQ(x.t.ui.messages.size(), c.told ? 1u : 0u) << c.name;
    // The verification's own skip test says nothing.
    EXPECT_EQ(CheckUploadSkipped(x.agent(), "\\p\\" + c.name, true), c.skipped) << c.name;
    EXPECT_EQ(x.t.ui.messages.size(), c.told ? 1u : 0u) << c.name;
  }

  Transfer unchanged;
  WriteFileBytes(unchanged.WorkingCopy("p/a.doc"), "hello world\n");
  WriteFileBytes(unchanged.WorkingCopy("p/b.doc"), "hello world\n");
  // Every listed entry of the name counts, not only the first.
  unchanged.replies = {"\\p\\a.doc*0123*\\p\\a.doc*6f5902ac237024bdd0c176cb93063dc4*"};
  RemoteDir(unchanged.agent(), true);
  EXPECT_TRUE(CheckUploadSkipped(unchanged.agent(), "\\p\\a.doc", false));
  EXPECT_NE(unchanged.LogText().find("Debug: Skip uploading \\p\\a.doc"), std::string::npos);
  // b.doc has the same bytes but no listed entry, so it is uploaded.
  EXPECT_FALSE(CheckUploadSkipped(unchanged.agent(), "\\p\\b.doc", false));
}

TEST(Upload, BlockPartsCarryTheirLabels) {
  Transfer x;
  x.agent().session.ServerBuild = 428579;  // no whole-file upload
  x.t.desktop.mime_type = "application/msword";
  // 2,600,000 bytes with the default block of 2,500,000 split into two requests, at offsets 0 and
  // 2,500,000.
  WriteFileBytes(x.WorkingCopy("p/a.doc"), std::string(2'600'000, 'd'));
  Upload(x.agent(), "\\p\\a.doc");
  ASSERT_EQ(x.http.exchanges.size(), 2u);
  const std::string eight_bit = "Content-Transfer-Encoding: 8bit";
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<MultipartPart>& parts = x.http.exchanges[i].request.parts;
    std::vector<std::string> names;
    for (const auto& p : parts) names.push_back(p.name);
    std::vector<std::string> expected = {"sessionkey", "command", "file", "offset", "content"};
    // Only a block after the first carries "append", set to "true" and without the 8bit header the
    // other parts have.
    if (i == 1) expected.emplace_back("append");
    ASSERT_EQ(names, expected) << i;
    EXPECT_EQ(parts[1].value, "tessary_put");
    EXPECT_EQ(parts[2].value, "\\p\\a.doc");
    EXPECT_EQ(parts[2].content_type, "text/plain; charset=ansi");
    EXPECT_EQ(parts[3].value, i == 0 ? "0" : "2500000");
    EXPECT_EQ(parts[4].content_type, "application/msword; charset=ansi");
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(parts[k].headers, std::vector<std::string>{eight_bit}) << k;
    if (i == 1) {
      EXPECT_EQ(parts[5].value, "true");
      EXPECT_TRUE(parts[5].headers.empty());
    }
  }
  // ChangedFiles counts the file once, not once per block.
  EXPECT_EQ(x.agent().session.ChangedFiles, 1);
}

TEST(Upload, AFileOfTwoGigabytesIsNotSent) {
  Transfer x;
  const std::string path = x.WorkingCopy("p/big.bin");
  WriteFileBytes(path, "");
  // truncate makes a sparse file of exactly kUploadSizeLimit bytes without writing them. A file of
  // exactly the limit is already refused.
  ASSERT_EQ(truncate(path.c_str(), kUploadSizeLimit), 0);
  Upload(x.agent(), "\\p\\big.bin");
  EXPECT_TRUE(x.http.exchanges.empty());
  EXPECT_EQ(x.t.ui.messages, std::vector<std::string>{"Bestand te groot."});
  EXPECT_TRUE(x.t.ui.quit);
  EXPECT_EQ(x.t.ui.exit_code, kExitFatal);
  EXPECT_EQ(x.agent().session.ChangedFiles, 0);
}

TEST(Encoding, Base64InLinesOf76) {
  EXPECT_EQ(Base64Encode("", true), "");
  EXPECT_EQ(Base64Encode("f", true), "Zg==");
  EXPECT_EQ(Base64Encode("fo", true), "Zm8=");
  EXPECT_EQ(Base64Encode("foobar", true), "Zm9vYmFy");
  EXPECT_EQ(Base64Encode("\xff\xfe\xfd", false), "//79");
  // 57 bytes make 19 groups of 3, which is 76 characters: one full line with no trailing line
  // break.
  const std::string line(57, 'a');  // exactly 76 characters
  EXPECT_EQ(Base64Encode(line, true).size(), 76u);
  const std::string two_lines = Base64Encode(line + "a", true);
  // One more byte starts a second line: 76 characters, then CRLF, then one padded group of 4.
  EXPECT_EQ(two_lines.size(), 76u + 2 + 4);
  EXPECT_EQ(two_lines.substr(76, 2), "\r\n");
  EXPECT_EQ(Base64Encode(line + "a", false).find('\r'), std::string::npos);
}

TEST(Encoding, CompressedContentIsOneZlibStream) {
  // The Base64 of an empty zlib stream at the default level.
  EXPECT_EQ(CompressAndEncode(""), "eJwDAAAAAAE=");
  EXPECT_EQ(EncodeOnly(""), "");
  std::string bytes;
  // The values 0–250 repeat with a period of 251, so the data compresses but is not trivially
  // uniform.
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7 % 251);
  const std::string stream = ZlibCompress(bytes);
  EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(stream[1]), 0x9c);  // default level
  std::string back;
  ASSERT_TRUE(ZlibInflate(stream, back, bytes.size()));
  EXPECT_EQ(back, bytes);
  // The bound is inclusive: the exact size inflates, and one byte less fails.
  EXPECT_FALSE(ZlibInflate(stream, back, bytes.size() - 1));  // more than may come out
  EXPECT_FALSE(ZlibInflate(stream.substr(0, stream.size() - 1), back, bytes.size()));
  // Bytes after the end of the stream, a truncated stream and input that is not zlib all return
  // false instead of partial success.
  EXPECT_FALSE(ZlibInflate(stream + "x", back, bytes.size()));
  EXPECT_FALSE(ZlibInflate("not zlib", back, bytes.size()));
  // A small stream of 20 MB of zeros stops at the bound instead of filling the memory.
  std::string zeros;
  zeros.resize(20'000'000);
  EXPECT_FALSE(ZlibInflate(ZlibCompress(zeros), back, 3'000'000));
  // After stopping, the output may hold at most 1,048,576 bytes beyond the bound. It never holds
  // the 20,000,000 the stream would expand to.
  EXPECT_LE(back.size(), 3'000'000u + (1u << 20));
}

TEST(Encoding, Utf16LeTextBackToItsBytes) {
  struct Case {
    std::string utf16;
    std::string utf8;
  } cases[] = {
      {std::string("a\0\xe9\0", 4), "a\xc3\xa9"},
      {std::string("\x3d\xd8\x00\xde", 4), "\xf0\x9f\x98\x80"},  // a surrogate pair
      {std::string("\xff\xdc", 2), "\xff"},                      // a byte that was not UTF-8
      {std::string("\x00\xdc", 2), "\xef\xbf\xbd"},              // any other lone surrogate
      {std::string("a\0b", 3), "a\xef\xbf\xbd"},                 // an odd last byte
  };
  // Each pair of input bytes is read low byte first, so "a\0" is 'a'. Odd or unpaired units become
  // U+FFFD, except the one case the table maps back to a raw byte.
  for (const Case& c : cases) EXPECT_EQ(Utf16LeToUtf8(c.utf16), c.utf8);
}

TEST(FolderTransfer, OnlyCopiesWhoseUploadWasVerifiedAreDeleted) {
  Transfer x;
  x.agent().session.strIncludeSubs = "true";
  for (const char* name : {"p/a.doc", "p/b.doc", "p/sub/c.doc"}) WriteFileBytes(x.WorkingCopy(name), "x");
  // Only copies named in the verified set are deleted, including one in a subfolder. Any other
  // copy stays and is logged.
  DeleteVerifiedCopies(x.agent(), {"\\p\\a.doc", "\\p\\sub\\c.doc"});
  EXPECT_FALSE(std::filesystem::exists(x.WorkingCopy("p/a.doc")));
  EXPECT_TRUE(std::filesystem::exists(x.WorkingCopy("p/b.doc")));
  EXPECT_FALSE(std::filesystem::exists(x.WorkingCopy("p/sub/c.doc")));
  // The log names the kept copy by its working-folder path joined with the remote name,
  // backslashes included.
  EXPECT_NE(
      x.LogText().find("Keeping local file " + x.WorkingCopy("\\p\\b.doc") + ": its upload was not verified"),
      std::string::npos);

  Transfer single;
  WriteFileBytes(single.WorkingCopy("p/a.doc"), "x");
  // An empty verified set deletes nothing, even for a single-file session.
  DeleteVerifiedCopies(single.agent(), {});
  EXPECT_TRUE(std::filesystem::exists(single.WorkingCopy("p/a.doc")));
  DeleteVerifiedCopies(single.agent(), {"\\p\\a.doc"});
  EXPECT_FALSE(std::filesystem::exists(single.WorkingCopy("p/a.doc")));
}

}  // namespace
}  // namespace tessary
