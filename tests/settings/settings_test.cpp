/*
 * Tests Settings over two in-memory hives, user and machine, and an optional keyring. A read falls
 * back to the machine until the user stores init=yes, is cached at first use, and changes after
 * that only through this object's own writes. Per-server values live under kDomainsKey plus the
 * server name. The cache holds at most 1000 keys. A reachable keyring holds ProxyPassword instead
 * of the file, and failed writes are logged by name without their values.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include "base/exit.h"
#include "core/agent.h"
#include "support/fakes.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::MemoryHive;

// settings is declared after both hives because members are initialised in declaration order and
// settings is built from them.
struct Stores {
  MemoryHive user, machine;
  Settings settings{user, machine};
};

// A name found in neither hive reads as the empty string.
TEST(Settings, MachineValuesStandInUntilTheUserIsInitialised) {
  Stores s;
  s.machine.Set(kSettingsKey, "Caching", "no");
  s.machine.Set(kSettingsKey, "Language", "uk");
  s.user.Set(kSettingsKey, "Language", "nl");
  EXPECT_EQ(s.settings.ReadSetting("Caching"), "no");
  EXPECT_EQ(s.settings.ReadSetting("Language"), "nl");  // the user's own value wins
  EXPECT_EQ(s.settings.ReadSetting("Missing"), "");
}

// Once the user is initialised, the machine no longer stands in, so Caching reads empty.
TEST(Settings, InitialisedUserReadsEmptyWhereTheMachineHasAValue) {
  Stores s;
  s.machine.Set(kSettingsKey, "Caching", "no");
  s.user.Set(kSettingsKey, "init", "yes");
  EXPECT_EQ(s.settings.ReadSetting("Caching"), "");
}

// The first read fixes the value, so another process's change goes unseen. A write updates the
// store and the cache without another read of the hive. Writing an empty value stores it rather
// than deleting the name.
TEST(Settings, ValuesAreFixedAtFirstUseUnlessThisProcessWritesThem) {
  Stores s;
  EXPECT_EQ(s.settings.ReadSetting("Debug"), "");
  s.user.Set(kSettingsKey, "Debug", "yes");  // another process changes the store
  EXPECT_EQ(s.settings.ReadSetting("Debug"), "");
  const int reads = s.user.reads();
  s.settings.WriteSetting("Debug", "no");
  EXPECT_EQ(s.settings.ReadSetting("Debug"), "no");
  EXPECT_EQ(s.user.reads(), reads);  // answered from the cache
  EXPECT_EQ(s.user.Read(kSettingsKey, "Debug"), "no");
  s.settings.WriteSetting("Empty", "");
  EXPECT_EQ(s.user.Read(kSettingsKey, "Empty"), "");  // written, not deleted
}

// The machine's key for "dms:8443" answers until the user has a value; a domain write goes to the
// user hive under kDomainsKey plus the server name.
TEST(Settings, PerServerValuesFallBackToTheMachinesServerKey) {
  Stores s;
  const std::string key = std::string(kDomainsKey) + "dms:8443";
  s.machine.Set(key, "usessl", "no");
  EXPECT_EQ(s.settings.ReadDomainSetting("dms:8443", "usessl"), "no");
  s.settings.WriteDomainSetting("other", "usessl", "yes");
  EXPECT_EQ(s.user.Read(std::string(kDomainsKey) + "other", "usessl"), "yes");
  EXPECT_EQ(s.settings.ReadDomainSetting("other", "usessl"), "yes");
}

// An empty server name reads the same cached entry as the plain setting of that name.
TEST(Settings, EmptyServerSharesTheCacheKeyOfTheOrdinarySetting) {
  Stores s;
  s.settings.WriteSetting("usessl", "yes");
  EXPECT_EQ(s.settings.ReadDomainSetting("", "usessl"), "yes");
}

// The default Language is written as "Nederlands", not "nl", and AutoDetect reads back "no".
TEST(Settings, DefaultsAreWrittenInOrder) {
  Stores s;
  s.settings.WriteDefaultSettings();
  EXPECT_EQ(s.user.Read(kSettingsKey, "Language"), "Nederlands");
  EXPECT_EQ(s.user.Read(kSettingsKey, "Caching"), "yes");
  EXPECT_EQ(s.user.Read(kSettingsKey, "BasicAuthentication"), "no");
  EXPECT_EQ(s.user.Read(kSettingsKey, "Server"), "");
  EXPECT_EQ(s.settings.ReadSetting("AutoDetect"), "no");
}

// ProxyPassword alone goes to the reachable keyring and the file keeps an empty string; a new
// Settings object reads it back from the keyring.
TEST(Settings, TheProxyPasswordLivesInTheKeyringWhenOneIsReachable) {
  testing::MemoryKeyring keyring;
  Stores s;
  Settings settings{s.user, s.machine, &keyring};
  settings.WriteSetting("ProxyPassword", "pa55");
  settings.WriteSetting("ProxyUsername", "bob");
  EXPECT_EQ(keyring.values["ProxyPassword"], "pa55");
  EXPECT_FALSE(keyring.values.contains("ProxyUsername"));
  EXPECT_EQ(s.user.Read(kSettingsKey, "ProxyPassword"), "");  // no copy in the clear
  EXPECT_EQ(s.user.Read(kSettingsKey, "ProxyUsername"), "bob");
  EXPECT_EQ(Settings(s.user, s.machine, &keyring).ReadSetting("ProxyPassword"), "pa55");

  // An empty password removes the keyring's item.
  settings.WriteSetting("ProxyPassword", "");
  EXPECT_FALSE(keyring.values.contains("ProxyPassword"));
}

TEST(Settings, WithoutAReachableKeyringTheFileKeepsTheProxyPassword) {
  testing::MemoryKeyring keyring;
  keyring.reachable = false;
  Stores s;
  Settings settings{s.user, s.machine, &keyring};
  settings.WriteSetting("ProxyPassword", "pa55");
  EXPECT_EQ(s.user.Read(kSettingsKey, "ProxyPassword"), "pa55");
  // A value the file holds (an older run, an administrator) is read when the keyring has none, and the
  // machine's value still stands in before the user's settings are initialised.
  keyring.reachable = true;
  EXPECT_EQ(Settings(s.user, s.machine, &keyring).ReadSetting("ProxyPassword"), "pa55");
  Stores fresh;
  fresh.machine.Set(kSettingsKey, "ProxyPassword", "machine-pw");
  EXPECT_EQ(Settings(fresh.user, fresh.machine, &keyring).ReadSetting("ProxyPassword"), "machine-pw");
}

// 1000 distinct names fill the cache; names already held still answer, and a new name throws
// SessionError.
TEST(Settings, TheThousandAndFirstKeyIsARangeError) {
  Stores s;
  for (int i = 0; i < 1000; ++i) s.settings.ReadSetting("s" + std::to_string(i));
  EXPECT_EQ(s.settings.ReadSetting("s5"), "");  // known keys still answer
  EXPECT_THROW(s.settings.ReadSetting("one-too-many"), SessionError);
}

// WriteSetting and WriteDomainSetting report failure by returning false. The cache keeps the value
// that could not be stored, and the log names the setting (and the server for domain settings) but
// never the value. WriteDefaultSettings fails the same way.
TEST(Settings, AValueThatCannotBeStoredIsLoggedAndReported) {
  testing::TestAgent t;
  t.SetUser("Debuglog", t.dir / "debug.log");
  Settings& settings = t.agent->settings;
  EXPECT_TRUE(settings.WriteSetting("Caching", "no"));
  t.user.fail_writes = true;
  EXPECT_FALSE(settings.WriteSetting("ProxyPassword", "pw-secret"));
  EXPECT_FALSE(settings.WriteDomainSetting("dms:8443", "usessl", "yes"));
  // The run goes on with what it was told.
  EXPECT_EQ(settings.ReadSetting("ProxyPassword"), "pw-secret");
  const std::string log = testing::ReadFileBytes(t.dir / "debug.log");
  EXPECT_NE(log.find("WriteSetting failed: ProxyPassword could not be stored"), std::string::npos) << log;
  EXPECT_NE(log.find("WriteSetting failed: usessl of dms:8443 could not be stored"), std::string::npos);
  EXPECT_EQ(log.find("pw-secret"), std::string::npos);
  EXPECT_EQ(log.find("WriteSetting failed: Caching"), std::string::npos);
  EXPECT_FALSE(settings.WriteDefaultSettings());
}

}  // namespace
}  // namespace tessary
