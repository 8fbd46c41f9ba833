// Every gateway command driven over real HTTP(S) with libcurl, against the real binary.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "codec.h"
#include "curl_client.h"
#include "gateway_process.h"

namespace tessary::gateway_test {
namespace {

using gateway::Base64Encode;
using gateway::Md5Hex;
using gateway::ZlibCompress;
using gateway_testing::GatewayProcess;

// Each TEST_F constructs its own fixture, so every test gets a fresh gateway process with the
// default alice and bob sessions, an empty document root and an empty journal.
class CommandsTest : public ::testing::Test {
 protected:
  // GateUrl() without an argument is the plain HTTP URL, so every helper below uses HTTP unless a
  // test passes its own URL.
  Reply Send(const FieldList& fields) { return PostForm(gw_.GateUrl(), fields); }
  // "sessionkey=", "command=" and the command's own fields, the agent's usual order.
  Reply Command(const std::string& key, const std::string& command, const FieldList& more = {}) {
    FieldList fields = {{"sessionkey", key}, {"command", command}};
    // The command's own fields follow "sessionkey" and "command", so journal bodies show them in
    // that order.
    fields.insert(fields.end(), more.begin(), more.end());
    return Send(fields);
  }
  Reply Alice(const std::string& command, const FieldList& more = {}) {
    return Command("key-alice", command, more);
  }
  Reply Bob(const std::string& command, const FieldList& more = {}) {
    return Command("key-bob", command, more);
  }

  // A form put as the agent's form method sends it.
  Reply FormPut(const std::string& name, uint64_t offset, std::string_view block, bool compress) {
    // "file" gets only the ampersand escape on top of form encoding, the layer the gateway undoes
    // after its first decoding.
    FieldList fields = {{"file", EscapeAmpersand(name)}, {"offset", std::to_string(offset)}};
    // Compressed blocks are sent as line-wrapped Base64 and plain blocks as one line, so both
    // Base64 forms reach the gateway.
    fields.emplace_back("content", compress ? Base64Lines(ZlibCompress(block)) : Base64Encode(block));
    // "append" is sent only after the first block, because a put without it replaces the file (see
    // the "short" put at the end of the form-put test).
    if (offset > 0) fields.emplace_back("append", "true");
    return Alice("tessary_put", fields);
  }

  GatewayProcess gw_;
};

TEST_F(CommandsTest, ListsOneFileOrAWholeFolderInTheAgentsPathForm) {
  // The names hold "&", "%", "+" and a blank so that listing replies must carry them unescaped.
  gw_.PutDocument("\\projects\\a&b.doc", "one");
  gw_.PutDocument("\\projects\\50% +x.doc", "two");
  gw_.PutDocument("\\projects\\sub\\c.xls", "three");
  gw_.PutDocument("\\other\\d.doc", "four");

  Reply single =
      Alice("tessary_dir", {{"path", EscapeAmpersand("\\projects\\")}, {"file", EscapeAmpersand("a&b.doc")}});
  EXPECT_EQ(single.status, 200);
  EXPECT_EQ(single.body, "\\projects\\a&b.doc*" + Md5Hex("one") + "*");

  Reply folder = Alice("tessary_dir", {{"path", "\\projects\\"}});
  // The listing descends into sub but leaves out \other. Entries are in byte order: "5" before "a"
  // before "s". The path needs no escaping because it has no "&".
  EXPECT_EQ(folder.body, "\\projects\\50% +x.doc*" + Md5Hex("two") + "*\\projects\\a&b.doc*" + Md5Hex("one") +
                             "*\\projects\\sub\\c.xls*" + Md5Hex("three") + "*");

  // Nothing to list is a lone "*", never an empty reply.
  EXPECT_EQ(Alice("tessary_dir", {{"path", "\\projects\\"}, {"file", "missing.doc"}}).body, "*");
  EXPECT_EQ(Alice("tessary_dir", {{"path", "\\nowhere\\"}}).body, "*");
  // A path written with slashes (an encoded link keeps them) is a folder path all the same.
  EXPECT_EQ(Alice("tessary_dir", {{"path", "/projects/"}, {"file", "sub\\c.xls"}}).body,
            "/projects/sub\\c.xls*" + Md5Hex("three") + "*");
}

TEST_F(CommandsTest, LocksBetweenTwoSessionKeys) {
  const FieldList dir = {{"dir", "\\projects\\alpha\\"}};
  EXPECT_EQ(Alice("tessary_try_to_lock", dir).body, "ok");
  // Locking again as the holding user succeeds rather than being refused.
  EXPECT_EQ(Alice("tessary_try_to_lock", dir).body, "ok");  // already held by the same user

  Reply refused = Bob("tessary_try_to_lock", dir);
  EXPECT_EQ(refused.status, 200);
  // A refusal is still status 200. Its body names the holder and lacks the "FATAL ERROR" text that
  // the unknown key below produces.
  EXPECT_NE(refused.body, "ok");
  EXPECT_NE(refused.body.find("alice"), std::string::npos) << refused.body;
  EXPECT_EQ(refused.body.find("FATAL ERROR"), std::string::npos);

  // Another spelling of the same folder is the same lock; another folder is free.
  EXPECT_NE(Bob("tessary_try_to_lock", {{"dir", "\\projects\\alpha"}}).body, "ok");
  EXPECT_EQ(Bob("tessary_try_to_lock", {{"dir", "\\projects\\beta\\"}}).body, "ok");

  // Bob cannot release Alice's lock, but can take it over.
  EXPECT_NE(Bob("tessary_unlock", dir).body, "ok");
  // Force-locking moves alice's lock to bob; unlock by a non-holder was refused just before.
  EXPECT_EQ(Bob("tessary_force_lock", dir).body, "ok");
  auto locks = gw_.Locks();
  // Two locks exist now, alpha taken over by bob and beta taken by bob; alpha is listed first.
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[0].folder, "\\projects\\alpha\\");
  EXPECT_EQ(locks[0].user, "bob");
  EXPECT_NE(Alice("tessary_try_to_lock", dir).body.find("bob"), std::string::npos);

  EXPECT_EQ(Bob("tessary_unlock", dir).body, "ok");
  EXPECT_EQ(Alice("tessary_try_to_lock", dir).body, "ok");

  // A second key of the same user shares the user's locks.
  gw_.AddSession("key-alice-2", "alice");
  // The second key maps to alice, who holds alpha again after the unlock and relock above, so the
  // request counts as the holder's.
  EXPECT_EQ(Command("key-alice-2", "tessary_try_to_lock", dir).body, "ok");

  // For this lock command an unknown key gets status 200 with "FATAL ERROR", while the same kind
  // of key on tessary_get_size gets 403 in the bad-request test.
  Reply unknown = Command("no-such-key", "tessary_try_to_lock", dir);
  EXPECT_EQ(unknown.status, 200);
  EXPECT_NE(unknown.body.find("FATAL ERROR"), std::string::npos);
}

TEST_F(CommandsTest, SizeBlockDigestsAndBlockContents) {
  // 250000 bytes make two full 100000-byte blocks and a last block of 50000.
  std::string data = RandomBytes(250000, 1);
  gw_.PutDocument("\\p\\big&1.bin", data);
  const std::string file = EscapeAmpersand("\\p\\big&1.bin");

  EXPECT_EQ(Alice("tessary_get_size", {{"file", file}}).body, "250000");
  // Offset 100000 with size 100000 covers bytes 100000 to 199999.
  EXPECT_EQ(Alice("tessary_get_blockmd5", {{"file", file}, {"size", "100000"}, {"offset", "100000"}}).body,
            Md5Hex(data.substr(100000, 100000)));
  // The last block is shorter than asked for.
  EXPECT_EQ(Alice("tessary_get_blockmd5", {{"file", file}, {"size", "100000"}, {"offset", "200000"}}).body,
            Md5Hex(data.substr(200000)));

  // First block with "file2", later blocks without it.
  Reply first = Alice(
      "tessary_get_blockcontent",
      {{"file", file}, {"file2", EscapeFileParam("\\p\\big&1.bin")}, {"size", "100000"}, {"offset", "0"}});
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, data.substr(0, 100000));
  std::string rebuilt = first.body;
  // The loop fetches offsets 100000 and 200000 without "file2"; the second reply carries the short
  // 50000-byte tail.
  for (uint64_t offset = 100000; offset < data.size(); offset += 100000) {
    rebuilt += Alice("tessary_get_blockcontent",
                     {{"file", file}, {"size", "100000"}, {"offset", std::to_string(offset)}})
                   .body;
  }
  EXPECT_EQ(rebuilt, data);

  // 250001 is one byte beyond the 250000-byte file and is refused, while 250000 itself is allowed
  // (see the loop below).
  Reply past = Alice("tessary_get_blockcontent", {{"file", file}, {"size", "10"}, {"offset", "250001"}});
  EXPECT_EQ(past.status, 400);
  EXPECT_NE(past.body.find("past the end"), std::string::npos);
  EXPECT_EQ(Alice("tessary_get_blockmd5", {{"file", file}, {"size", "10"}, {"offset", "250001"}}).status,
            400);
  // A missing file is 404, not 400.
  EXPECT_EQ(Alice("tessary_get_size", {{"file", "\\p\\missing"}}).status, 404);

  // An empty file (and a block at the very end) is an empty body with a length, not an open end.
  gw_.PutDocument("\\p\\empty.doc", "");
  for (const auto& [name, offset] :
       {std::pair{"\\p\\empty.doc", "0"}, std::pair{"\\p\\big&1.bin", "250000"}}) {
    Reply empty = Alice("tessary_get_blockcontent",
                        {{"file", EscapeAmpersand(name)}, {"size", "100000"}, {"offset", offset}});
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
    EXPECT_EQ(empty.content_length, 0);
  }
  EXPECT_EQ(
      Alice("tessary_get_blockmd5", {{"file", "\\p\\empty.doc"}, {"size", "100000"}, {"offset", "0"}}).body,
      "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(CommandsTest, StreamedDownloadIsAPlainGetWithTheNameTwiceEscaped) {
  // A name with every character that needs care: "&", "%", "+", a blank and a non-ASCII letter.
  const std::string name = "\\docs\\r&d 100%+\xC3\xA9.doc";
  std::string data = RandomBytes(300000, 2);
  gw_.PutDocument(name, data);
  // "file" is ampersand-escaped and then URL-encoded, and "file2" is EscapeFileParam and then
  // URL-encoded. A size of 50000000 exceeds the 300000-byte file, so one reply carries all of it.
  std::string url = gw_.GateUrl() + "?sessionkey=key-alice&command=tessary_get_blockcontent&file=" +
                    EncodeQueryValue(EscapeAmpersand(name)) +
                    "&file2=" + EncodeQueryValue(EscapeFileParam(name)) +
                    "&size=50000000&offset=0&downloadmethod=Blok";
  Reply reply = Get(url);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, data);

  // "file2" undoes exactly; without it the "file" value works for this name too.
  EXPECT_EQ(Get(gw_.GateUrl() + "?sessionkey=key-alice&command=tessary_get_blockcontent&file=" +
                EncodeQueryValue(EscapeAmpersand(name)) + "&size=10&offset=0")
                .body,
            data.substr(0, 10));
  // The journal's first entry is the streamed download. Field returns the once-decoded value, so
  // "file2" still shows the EscapeFileParam layer.
  auto journal = gw_.Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front().method, "GET");
  EXPECT_EQ(journal.front().Field("downloadmethod"), "Blok");
  EXPECT_EQ(journal.front().Field("file2"), EscapeFileParam(name));
}

TEST_F(CommandsTest, FormPutsWithOffsetAndAppendBuildTheFileByteExactly) {
  std::string data = RandomBytes(250001, 3);
  // Compressed and plain blocks mixed, as a run whose compression setting changed would never send
  // but the gateway must take either way.
  EXPECT_EQ(FormPut("\\up\\a&b.bin", 0, data.substr(0, 100000), true).body, "ok");
  EXPECT_EQ(FormPut("\\up\\a&b.bin", 100000, data.substr(100000, 100000), false).body, "ok");
  EXPECT_EQ(FormPut("\\up\\a&b.bin", 200000, data.substr(200000), true).body, "ok");
  EXPECT_EQ(gw_.ReadDocument("\\up\\a&b.bin"), data);

  // A block sent again at its offset (a retried request) leaves the file as it should be.
  EXPECT_EQ(FormPut("\\up\\a&b.bin", 200000, data.substr(200000), false).body, "ok");
  EXPECT_EQ(gw_.ReadDocument("\\up\\a&b.bin"), data);

  auto journal = gw_.Journal();
  ASSERT_GE(journal.size(), 2u);
  // The first two journal entries belong to the first two puts, whose notes record the detected
  // content encoding: compressed, then plain.
  EXPECT_EQ(journal[0].note, "content: zlib");
  EXPECT_EQ(journal[1].note, "content: plain");

  // A put without "append" replaces the file.
  EXPECT_EQ(FormPut("\\up\\a&b.bin", 0, "short", true).body, "ok");
  EXPECT_EQ(gw_.ReadDocument("\\up\\a&b.bin"), "short");
}

TEST_F(CommandsTest, MultipartPutsAndEmptyFiles) {
  std::string data = RandomBytes(5001, 4);
  const std::string name = "\\up\\m&p.doc";  // multipart values carry the name unescaped
  // Offsets 0, 2500 and 5000; the last part carries a single byte of the 5001.
  for (uint64_t offset = 0; offset < data.size(); offset += 2500) {
    std::vector<Part> parts = {{"sessionkey", "key-alice"},
                               {"command", "tessary_put"},
                               {"file", name},
                               {"offset", std::to_string(offset)},
                               {"content", Base64Lines(ZlibCompress(data.substr(offset, 2500))), "",
                                "application/msword; charset=ansi"}};
    if (offset > 0) parts.emplace_back("append", "true");
    Reply reply = PostMultipart(gw_.GateUrl(), parts);
    ASSERT_EQ(reply.status, 200) << reply.body;
  }
  EXPECT_EQ(gw_.ReadDocument(name), data);

  // An empty file: compressed, the Base64 of an empty zlib stream; plain, nothing at all.
  EXPECT_EQ(PostMultipart(gw_.GateUrl(), {{"sessionkey", "key-alice"},
                                          {"command", "tessary_put"},
                                          {"file", "\\up\\empty1"},
                                          {"content", Base64Encode(ZlibCompress(""))}})
                .status,
            200);
  // A plain empty "content" field alone also gives an empty file.
  EXPECT_EQ(Alice("tessary_put", {{"file", "\\up\\empty2"}, {"content", ""}}).body, "ok");
  EXPECT_EQ(gw_.ReadDocument("\\up\\empty1"), "");
  EXPECT_EQ(gw_.ReadDocument("\\up\\empty2"), "");
}

TEST_F(CommandsTest, PutRefusesBadInputAndWritesNothing) {
  gw_.PutDocument("\\up\\f.bin", "12345");
  struct Case {
    FieldList fields;
    std::string expect;
  };
  // Offset 6 with append is one past the 5-byte file. Offset 3 without append is refused as past
  // the end as well, even though the existing file is longer.
  std::vector<Case> cases = {
      {{{"file", "\\up\\f.bin"}, {"offset", "6"}, {"content", Base64Encode("x")}, {"append", "true"}},
       "past the end"},
      {{{"file", "\\up\\f.bin"}, {"offset", "3"}, {"content", Base64Encode("x")}}, "past the end"},
      {{{"file", "\\up\\f.bin"}, {"offset", "0"}, {"content", "not*base64"}}, "Base64"},
      {{{"file", "\\up\\f.bin"}, {"offset", "x1"}, {"content", ""}}, "not a number"},
      {{{"file", "\\up\\f.bin"}, {"offset", "0"}}, "missing field: content"},
      {{{"file", "\\..\\escape.bin"}, {"content", Base64Encode("x")}}, "leaves the document root"},
      {{{"file", "C:\\escape.bin"}, {"content", Base64Encode("x")}}, "colon"},
  };
  for (const auto& c : cases) {
    Reply reply = Alice("tessary_put", c.fields);
    EXPECT_EQ(reply.status, 400) << c.expect;
    EXPECT_NE(reply.body.find(c.expect), std::string::npos) << reply.body;
  }
  // None of the refused puts changed the existing file.
  EXPECT_EQ(gw_.ReadDocument("\\up\\f.bin"), "12345");
  // The "\..\" name must not have created a file beside the root.
  EXPECT_FALSE(std::filesystem::exists(gw_.root().parent_path() / "escape.bin"));

  // A corrupt zlib body is refused when puts are declared compressed; auto-detection takes bytes
  // that are no complete zlib stream as they are.
  std::string broken = ZlibCompress(RandomBytes(1000, 5));
  // Cutting the last 10 bytes removes the checksum and part of the data, so the stream is no
  // longer complete.
  broken.resize(broken.size() - 10);
  // Under "zlib" the incomplete stream is refused, under "auto" it is stored as sent, and under
  // "plain" even a complete stream is stored undecoded.
  gw_.SetPutEncoding("zlib");
  Reply refused = Alice("tessary_put", {{"file", "\\up\\f.bin"}, {"content", Base64Encode(broken)}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("zlib"), std::string::npos);
  EXPECT_EQ(gw_.ReadDocument("\\up\\f.bin"), "12345");
  gw_.SetPutEncoding("auto");
  EXPECT_EQ(Alice("tessary_put", {{"file", "\\up\\f.bin"}, {"content", Base64Encode(broken)}}).body, "ok");
  EXPECT_EQ(gw_.ReadDocument("\\up\\f.bin"), broken);
  // Plain mode stores even a complete zlib stream as it is.
  gw_.SetPutEncoding("plain");
  std::string stream = ZlibCompress("abc");
  EXPECT_EQ(Alice("tessary_put", {{"file", "\\up\\f.bin"}, {"content", Base64Encode(stream)}}).body, "ok");
  EXPECT_EQ(gw_.ReadDocument("\\up\\f.bin"), stream);
}

TEST_F(CommandsTest, MultipartUploadStoresTheFilePart) {
  // 3000007 bytes.
  std::string data = RandomBytes(3 * 1000 * 1000 + 7, 6);
  Reply reply = PostMultipart(gw_.GateUrl(), {{"sessionkey", "key-alice"},
                                              {"command", "tessary_upload"},
                                              {"file", "\\up\\new & big.doc"},
                                              {"filedata", data, "new & big.doc", "application/msword"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(gw_.ReadDocument("\\up\\new & big.doc"), data);

  // A multipart upload without a "filedata" part is refused, and so is a plain form upload.
  Reply no_file = PostMultipart(
      gw_.GateUrl(), {{"sessionkey", "key-alice"}, {"command", "tessary_upload"}, {"file", "\\x"}});
  EXPECT_EQ(no_file.status, 400);
  EXPECT_EQ(Alice("tessary_upload", {{"file", "\\x"}}).status, 400);  // not multipart
  // No staged leftovers are listed.
  EXPECT_EQ(Alice("tessary_dir", {{"path", "\\"}}).body, "\\up\\new & big.doc*" + Md5Hex(data) + "*");
}

// The agent's whole-file steps: inflate, read UTF-16LE, write it out (lone surrogates U+DC80..U+DCFF
// standing for single bytes).
TEST_F(CommandsTest, WholeFileDownloadRoundTripsAnyBytes) {
  // Random bytes are mostly invalid UTF-8, so the reply must escape them as lone surrogates to
  // come back byte-exact.
  std::string binary = RandomBytes(70000, 7);
  std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x98\x80 & more\r\n";
  gw_.PutDocument("\\w\\bin.dat", binary);
  gw_.PutDocument("\\w\\text.txt", text);
  for (const auto& [name, expected] : {std::pair{"\\w\\bin.dat", binary}, std::pair{"\\w\\text.txt", text}}) {
    Reply reply = Alice("tessary_get", {{"file", name}});
    ASSERT_EQ(reply.status, 200);
    // The reply is inflated with a limit of 16777216 bytes and must be a complete zlib stream.
    auto utf16 = gateway::ZlibInflate(reply.body, 1 << 24);
    ASSERT_TRUE(utf16) << "the reply is one zlib stream, without Base64";
    EXPECT_EQ(gateway::Utf16LeToBytes(*utf16), expected);
  }
  // Valid UTF-8 needs no escapes: any UTF-16 decoder gets the text back.
  auto utf16 = gateway::ZlibInflate(Alice("tessary_get", {{"file", "\\w\\text.txt"}}).body, 1 << 20);
  ASSERT_TRUE(utf16);
  // In little-endian the odd byte of each unit is its high byte. An escape unit is 0xDC80 to
  // 0xDCFF, meaning a high byte of 0xDC with a low byte of at least 0x80, and none may appear.
  for (size_t i = 1; i < utf16->size(); i += 2) {
    unsigned hi = static_cast<unsigned char>((*utf16)[i]);
    EXPECT_FALSE(hi == 0xDC && static_cast<unsigned char>((*utf16)[i - 1]) >= 0x80);
  }
  // With compression off the agent writes the reply itself.
  gw_.SetWholeFileEncoding("plain");
  EXPECT_EQ(Alice("tessary_get", {{"file", "\\w\\bin.dat"}}).body, binary);
}

TEST_F(CommandsTest, DeleteSignalScriptGuidNewDocumentLogAndUpgrade) {
  gw_.PutDocument("\\d\\x&y.doc", "x");
  EXPECT_EQ(Alice("delete_file", {{"file", EscapeAmpersand("\\d\\x&y.doc")}}).body, "ok");
  EXPECT_FALSE(gw_.ReadDocument("\\d\\x&y.doc"));
  // Deleting a file that is already gone still returns 200.
  EXPECT_EQ(Alice("delete_file", {{"file", EscapeAmpersand("\\d\\x&y.doc")}}).status, 200);  // already gone

  // The name travels ampersand-escaped but is recorded unescaped, as the check below shows.
  EXPECT_EQ(Bob("tessary_signal", {{"file", EscapeAmpersand("\\d\\r&d.doc")}}).body, "ok");
  auto signals = gw_.Signals();
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].user, "bob");
  EXPECT_EQ(signals[0].file, "\\d\\r&d.doc");

  // Without a script for the key the reply is 404. The script is per key, so bob still gets 404
  // after alice's is set.
  EXPECT_EQ(Alice("advanced").status, 404);
  gw_.SetScript("key-alice", "*1_command*caption*1_message*Hi & bye*");
  EXPECT_EQ(Alice("advanced").body, "*1_command*caption*1_message*Hi & bye*");
  EXPECT_EQ(Bob("advanced").status, 404);

  // The queued GUID is answered first; later requests get generated ones 36 characters long that
  // differ from each other.
  gw_.QueueGuid("fixed-guid");
  EXPECT_EQ(Send({{"command", "giveguid"}}).body, "fixed-guid");
  std::string g1 = Send({{"command", "giveguid"}}).body;
  std::string g2 = Send({{"command", "giveguid"}}).body;
  EXPECT_EQ(g1.size(), 36u);
  EXPECT_NE(g1, g2);
  // IssuedGuids lists the queued and generated GUIDs in the order they were given out.
  EXPECT_EQ(gw_.IssuedGuids(), (std::vector<std::string>{"fixed-guid", g1, g2}));

  // Sent without its own session key in front; the record's user comes from key-bob.
  EXPECT_EQ(Send({{"command", "newdocument"}, {"guid", g1}, {"sessionkey", "key-bob"}}).body, "ok");
  auto docs = gw_.NewDocuments();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].guid, g1);
  EXPECT_EQ(docs[0].user, "bob");

  EXPECT_EQ(
      Send({{"command", "tessary_add_to_log"}, {"message", "In transferagent Execute Started & a=b"}}).body,
      "ok");
  EXPECT_EQ(gw_.LogLines(), (std::vector<std::string>{"In transferagent Execute Started & a=b"}));

  // The upgrade command returns 404 until a program is set, then returns the program's bytes
  // exactly.
  EXPECT_EQ(Send({{"command", "upgrade"}}).status, 404);
  std::string program = RandomBytes(100000, 8);
  gw_.SetUpgrade(program);
  EXPECT_EQ(Send({{"command", "upgrade"}}).body, program);
}

TEST_F(CommandsTest, BadRequestsGetClearErrorsAndTheServerKeepsServing) {
  struct Case {
    std::string body;
    long status;
    std::string expect;
  };
  std::vector<Case> cases = {
      {"sessionkey=key-alice&command=tessary_format_disk", 400, "unknown command"},
      {"sessionkey=key-alice", 400, "missing field: command"},
      {"sessionkey=key-alice&command=tessary_dir&path=%zz", 400, "malformed"},
      {"sessionkey=key-alice&command=tessary_dir&path=..%5C..%5Cetc%5C", 400, "leaves the document root"},
      {"sessionkey=key-alice&command=tessary_dir&path=%5C.tessary-gateway-staging%5C", 400, "reserved"},
      {"sessionkey=key-alice&command=tessary_get_size", 400, "missing field: file"},
      {"sessionkey=nobody&command=tessary_get_size&file=x", 403, "unknown session key"},
  };
  for (const auto& c : cases) {
    Reply reply = PostBody(gw_.GateUrl(), c.body, "application/x-www-form-urlencoded");
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_NE(reply.body.find(c.expect), std::string::npos) << c.body << " -> " << reply.body;
  }
  // Only the gate script path is served; any other path is 404.
  EXPECT_EQ(Get("http://" + gw_.HttpServer() + "/other.php").status, 404);
  // An absolute-looking name is a name under the root.
  gw_.PutDocument("\\etc\\passwd", "inside");
  // "/etc/passwd" resolves under the root to \etc\passwd, whose content "inside" is 6 bytes.
  EXPECT_EQ(Alice("tessary_get_size", {{"file", "/etc/passwd"}}).body, "6");
  EXPECT_EQ(Alice("tessary_dir", {{"path", "\\"}}).body, "\\etc\\passwd*" + Md5Hex("inside") + "*");
}

TEST_F(CommandsTest, JournalShowsTheRawFormAndTheOnceDecodedFields) {
  // Trace: "&" becomes "%26" through EscapeAmpersand, then form encoding turns "%" into "%25",
  // giving "%2526", and a blank becomes "+". One decoding leaves "%26" in the field.
  Alice("tessary_dir", {{"path", EscapeAmpersand("\\a&b\\")}, {"file", EscapeAmpersand("c&d e.doc")}});
  // The HTTPS client trusts ca_file(), the CA that signed the gateway's server certificate.
  PostForm(gw_.GateUrl(true), {{"sessionkey", "key-bob"}, {"command", "tessary_signal"}, {"file", "x"}},
           {gw_.ca_file().string()});
  auto journal = gw_.Journal();
  ASSERT_EQ(journal.size(), 2u);
  const auto& dir = journal[0];
  EXPECT_EQ(dir.transport, "http");
  // A plain HTTP entry has an empty tls field; the HTTPS entry starts with "TLSv1.".
  EXPECT_EQ(dir.tls, "");
  EXPECT_EQ(dir.method, "POST");
  EXPECT_EQ(dir.command, "tessary_dir");
  EXPECT_EQ(dir.body, "sessionkey=key-alice&command=tessary_dir&path=%5Ca%2526b%5C&file=c%2526d+e.doc");
  EXPECT_EQ(dir.Field("path"), "\\a%26b\\");
  EXPECT_EQ(dir.Field("file"), "c%26d e.doc");
  EXPECT_EQ(dir.status, 200);
  EXPECT_EQ(journal[1].transport, "https");
  EXPECT_EQ(journal[1].tls.rfind("TLSv1.", 0), 0u);
  EXPECT_GT(journal[1].seq, dir.seq);
  // Journal(after_seq) returns only entries with a higher sequence number, here just the HTTPS
  // one.
  EXPECT_EQ(gw_.Journal(dir.seq).size(), 1u);
  // Each request came on a connection of its own, named by the client's end.
  EXPECT_EQ(dir.connection.rfind("127.0.0.1:", 0), 0u);
  // The connection is named by the client's address and port, so it differs from the gateway's
  // listening port.
  EXPECT_NE(dir.connection, "127.0.0.1:" + std::to_string(gw_.http_port()));
  EXPECT_NE(journal[1].connection, dir.connection);
}

TEST_F(CommandsTest, ParallelClientsKeepTheirFilesApart) {
  constexpr int kClients = 8;
  std::vector<std::string> data(kClients);
  // Each client gets a distinct size and seed, so any mix-up between files shows as a mismatch.
  for (int i = 0; i < kClients; ++i) data[i] = RandomBytes(300000 + i, 100 + i);
  std::vector<std::thread> threads;
  std::vector<std::string> downloaded(kClients);
  for (int i = 0; i < kClients; ++i) {
    // Threads share gw_ and the data vectors by reference, but each writes only downloaded[i].
    threads.emplace_back([&, i] {
      std::string name = "\\par\\f" + std::to_string(i);
      // 300000+i bytes in 65536-byte blocks make four full blocks and a tail of 37856+i bytes.
      for (size_t off = 0; off < data[i].size(); off += 65536) {
        // Even clients upload compressed and download over HTTP; odd clients upload plain and
        // download over HTTPS.
        FormPut(name, off, std::string_view(data[i]).substr(off, 65536), i % 2 == 0);
      }
      downloaded[i] =
          Get(gw_.GateUrl(i % 2 == 1) + "?sessionkey=key-alice&command=tessary_get_blockcontent&file=" +
                  EncodeQueryValue(name) + "&size=50000000&offset=0",
              {gw_.ca_file().string()})
              .body;
    });
  }
  // All threads are joined before any result is read.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(downloaded[i], data[i]) << i;
}

}  // namespace
}  // namespace tessary::gateway_test
