// The reference gateway as an attacker meets it: links that lead out of the document root, bodies
// and field counts meant to exhaust its memory, and clients that trickle their requests.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessary::gateway_test
