// The reference gateway as an attacker meets it: links that lead out of the document root, bodies
// and field counts meant to exhaust its memory, and clients that trickle their requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "codec.h"
#include "curl_client.h"
#include "gateway_process.h"

namespace tessary::gateway_test {
namespace {

namespace fs = std::filesystem;
using gateway::Base64Encode;
using gateway::Md5Hex;
using gateway_testing::GatewayProcess;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(GatewayConfinement, LinksNeverLeadOutOfTheRoot) {
  GatewayProcess gw;
  const fs::path outside = gw.folder() / "outside";
  fs::create_directories(outside);
  {
    std::ofstream secret(outside / "secret.txt");
    secret << "not for the DMS";
  }
  gw.PutDocument("\\projects\\real.doc", "real");
  fs::create_symlink(outside / "created.txt", gw.root() / "projects" / "dangling.doc");
  fs::create_symlink(outside / "secret.txt", gw.root() / "projects" / "link.doc");
  const auto send = [&](FieldList fields) {
    fields.insert(fields.begin(), {{"sessionkey", "key-alice"}});
    return PostForm(gw.GateUrl(), fields);
  };

  // Appending through a dangling link would create its target outside the root.
  Reply put = send({{"command", "tessary_put"},
                    {"file", "\\projects\\dangling.doc"},
                    {"offset", "0"},
                    {"content", Base64Encode("planted")},
                    {"append", "true"}});
  EXPECT_GE(put.status, 400) << put.body;
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "created.txt")));
  Reply put_into_link = send({{"command", "tessary_put"},
                              {"file", "\\projects\\link.doc"},
                              {"offset", "0"},
                              {"content", Base64Encode("overwritten")},
                              {"append", "true"}});
  EXPECT_GE(put_into_link.status, 400) << put_into_link.body;
  EXPECT_EQ(ReadAll(outside / "secret.txt"), "not for the DMS");

  // A link is no document: not listed, not read, no digest of what it names.
  Reply listing = send({{"command", "tessary_dir"}, {"path", "\\projects\\"}});
  EXPECT_EQ(listing.body, "\\projects\\real.doc*" + Md5Hex("real") + "*");
  for (const FieldList& fields :
       {FieldList{{"command", "tessary_dir"}, {"path", "\\projects\\"}, {"file", "link.doc"}},
        FieldList{{"command", "tessary_get_size"}, {"file", "\\projects\\link.doc"}},
        FieldList{{"command", "tessary_get_blockmd5"},
                  {"file", "\\projects\\link.doc"},
                  {"size", "9"},
                  {"offset", "0"}},
        FieldList{{"command", "tessary_get_blockcontent"},
                  {"file", "\\projects\\link.doc"},
                  {"size", "99"},
                  {"offset", "0"}},
        FieldList{{"command", "tessary_get"}, {"file", "\\projects\\link.doc"}}}) {
    Reply reply = send(fields);
    EXPECT_TRUE(reply.status >= 400 || reply.body == "*") << fields[0].second << ": " << reply.body;
    EXPECT_EQ(reply.body.find(Md5Hex("not for the DMS")), std::string::npos) << fields[0].second;
    EXPECT_EQ(reply.body.find("not for the DMS"), std::string::npos) << fields[0].second;
  }
}

// The most memory the gateway process has held (VmHWM), in MiB.
long PeakMib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

TEST(GatewayBounds, BodiesAndFieldCountsAreBoundedWhileTheAgentsLargestRequestsPass) {
  GatewayProcess gw;
  const std::string url = gw.GateUrl();
  const std::string form = "application/x-www-form-urlencoded";
  const std::string head = "sessionkey=key-alice&command=tessary_put&file=%5Cp%5Cx&offset=0&content=";

  // A 40 MB form body, and 20 MB of nothing but fields.
  EXPECT_EQ(PostBody(url, head + std::string(40u << 20, 'A'), form).status, 413);
  std::string fields = head;
  for (int i = 0; i < 10'000'000; ++i) fields += "&a";
  EXPECT_EQ(PostBody(url, fields, form).status, 413);
  std::vector<Part> parts = {{"sessionkey", "key-alice"}, {"command", "tessary_upload"}, {"file", "\\p\\x"}};
  for (int i = 0; i < 500; ++i) parts.emplace_back("f" + std::to_string(i), "v");
  EXPECT_EQ(PostMultipart(url, parts).status, 413);

  // The agent's largest put: a 10,000,000-byte block, zlib in Base64 lines, form-encoded.
  const std::string block = RandomBytes(10'000'000, 7);
  Reply put = PostForm(url, {{"sessionkey", "key-alice"},
                             {"command", "tessary_put"},
                             {"file", "\\p\\block.bin"},
                             {"offset", "0"},
                             {"content", Base64Lines(gateway::ZlibCompress(block))}});
  EXPECT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(gw.ReadDocument("\\p\\block.bin"), block);
  // Its whole-file upload: just under 51,000,000 bytes, streamed to disk as it arrives.
  const std::string whole = RandomBytes(50'999'999, 8);
  Reply upload = PostMultipart(url, {{"sessionkey", "key-alice"},
                                     {"command", "tessary_upload"},
                                     {"file", "\\p\\whole.bin"},
                                     {"filedata", whole, "whole.bin", "application/octet-stream"}});
  EXPECT_EQ(upload.status, 200) << upload.body;
  EXPECT_EQ(fs::file_size(gw.DocumentPath("\\p\\whole.bin")), whole.size());

  // The journal keeps the start of each body and field, and the full size.
  const auto journal = gw.Journal();
  ASSERT_FALSE(journal.empty());
  for (const auto& entry : journal) {
    EXPECT_LE(entry.body.size(), 4096u);
    for (const auto& [name, value] : entry.fields) EXPECT_LE(value.size(), 1024u) << name;
  }
  uint64_t largest = 0;
  for (const auto& entry : journal) largest = std::max(largest, entry.body_size);
  EXPECT_GT(largest, 13'000'000u);

  // Unbounded, the field flood alone took gigabytes.
  EXPECT_LT(PeakMib(gw.pid()), 1024);
}

// A client that connects and starts a request it never finishes.
int SlowClient(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string start = "POST /vekto/gate.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, start.data(), start.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(start.size())) {
    ADD_FAILURE() << "a slow client could not connect";
  }
  return fd;
}

GatewayProcess WithOptions(std::vector<std::string> options) {
  gateway_testing::GatewayOptions o;
  o.https = false;
  o.extra_args = std::move(options);
  return GatewayProcess(o);
}

TEST(GatewaySlowClients, SeventyClientsThatNeverFinishTheirHeadersDoNotStopHonestRequests) {
  // A long header time: only the bound on connections per address keeps workers free.
  GatewayProcess gw(WithOptions({"--header-timeout", "60"}));
  std::vector<int> slow;
  for (int i = 0; i < 70; ++i) slow.push_back(SlowClient(gw.http_port()));
  ClientOptions honest;
  honest.source_address = "127.0.0.2";
  honest.timeout_seconds = 10;
  Reply reply = PostForm(gw.GateUrl(), {{"command", "giveguid"}}, honest);
  EXPECT_EQ(reply.status, 200) << reply.error;
  EXPECT_EQ(reply.body.size(), 36u);
  for (int fd : slow) ::close(fd);
}

TEST(GatewaySlowClients, AClientThatDoesNotFinishItsHeadersInTimeIsCutOff) {
  GatewayProcess gw(WithOptions({"--header-timeout", "1"}));
  const int fd = SlowClient(gw.http_port());
  // The server's move, waited for with a bound: without the header time it holds on for a minute.
  pollfd ready{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 10000), 1);
  char byte = 0;
  EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
  ::close(fd);
  // An honest request is still served.
  EXPECT_EQ(PostForm(gw.GateUrl(), {{"command", "giveguid"}}).status, 200);
}

}  // namespace
}  // namespace tessary::gateway_test
