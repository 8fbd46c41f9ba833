// The libsecret adapter against a real Secret Service: run by tests/platform/with_keyring.sh, which
// starts a private session bus with gnome-keyring for this test alone.
#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/keyring.h"
#include "settings/settings.h"
#include "support/fakes.h"

namespace tessary {
namespace {

// When MakeDesktopKeyring finds no session bus, this records a non-fatal failure and returns null,
// so every caller checks the pointer before use.
std::unique_ptr<Keyring> Open(const std::string& settings_file) {
  auto env = MakeProcessEnv();
  auto keyring = MakeDesktopKeyring(*env, settings_file);
  if (!keyring) ADD_FAILURE() << "no session bus: run this test through with_keyring.sh";
  return keyring;
}

// Keyrings opened for two different settings files must not see each other's values, while a fresh
// one opened for the same file does.
TEST(SecretKeyring, StoresLooksUpAndClearsPerSettingsFile) {
  auto keyring = Open("/home/a/.config/tessary/registry.ini");
  auto other = Open("/home/b/.config/tessary/registry.ini");
  ASSERT_TRUE(keyring && other);
  EXPECT_EQ(keyring->Lookup("ProxyPassword"), std::nullopt);
  // The value holds non-ASCII bytes and a space, so it must come back byte for byte.
  ASSERT_TRUE(keyring->Store("ProxyPassword", "p\xc3\xa4ss word"));
  EXPECT_EQ(keyring->Lookup("ProxyPassword"), "p\xc3\xa4ss word");
  EXPECT_EQ(keyring->Lookup("Key"), std::nullopt);
  EXPECT_EQ(other->Lookup("ProxyPassword"), std::nullopt);  // another settings file, another value
  ASSERT_TRUE(keyring->Store("ProxyPassword", "changed"));
  EXPECT_EQ(Open("/home/a/.config/tessary/registry.ini")->Lookup("ProxyPassword"), "changed");
  EXPECT_TRUE(keyring->Clear("ProxyPassword"));
  EXPECT_EQ(keyring->Lookup("ProxyPassword"), std::nullopt);
  EXPECT_TRUE(keyring->Clear("ProxyPassword"));  // nothing there is no failure
}

TEST(SecretKeyring, SettingsKeepTheProxyPasswordOutOfTheFile) {
  auto keyring = Open("/home/c/.config/tessary/registry.ini");
  ASSERT_TRUE(keyring);
  testing::MemoryHive user, machine;
  // WriteSetting sends ProxyPassword to the keyring and leaves the user hive's entry empty. A
  // second Settings over the same hives reads the value back from the keyring.
  Settings(user, machine, keyring.get()).WriteSetting("ProxyPassword", "s3cret");
  EXPECT_EQ(user.Read(kSettingsKey, "ProxyPassword"), "");
  EXPECT_EQ(Settings(user, machine, keyring.get()).ReadSetting("ProxyPassword"), "s3cret");
  // Cleared so that the shared keyring holds no leftover entry.
  keyring->Clear("ProxyPassword");
}

TEST(SecretKeyring, NoSessionBusMeansNoKeyring) {
  // The environment holds only HOME and no session bus address, so no keyring is made. Open is not
  // used here because no failure should be recorded.
  EXPECT_EQ(MakeDesktopKeyring(MapEnv(std::map<std::string, std::string>{{"HOME", "/home/a"}}),
                               "/home/a/registry.ini"),
            nullptr);
}

}  // namespace
}  // namespace tessary
