// The protected credential store on each system: the Secret Service of a private session
// (read back through libsecret), the simulated Android keystore and iOS keychain, and the
// unreachable store.
#include "platform/store/CredentialStore.h"

#include <gtest/gtest.h>

#include "platform/Host.h"
#include "platform/host/HostDescription.h"
#include "support/LoopTest.h"
#include "support/SecretSession.h"

namespace lk {
namespace {

using bridge::TargetPlatform;

// Checks that a remembered password written through credentialStore() lands in the platform's
// protected storage. The tests write through the store and look at the result by a second route:
// SecretSession for the Secret Service, host().app.protectedEntries() for the simulated Android
// and iOS hosts. The store outlives a single test and remembers that it has reported itself
// unavailable, so the fixture clears that report before and after the body. Otherwise a test that
// counts one log line would depend on what ran earlier.
class CredentialStoreTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    credentialStore().resetReport();
  }
  void TearDown() override {
    credentialStore().resetReport();
    LoopTest::TearDown();
  }
};

TEST_F(CredentialStoreTest, SecretServiceHoldsTheEntry) {
  ASSERT_TRUE(test::SecretSession::ensure()) << test::SecretSession::error();
  auto& store = credentialStore();
  ASSERT_TRUE(store.write(kRememberedPasswordKey, "Tr0ub4dor&3"));
  // The lookup bypasses the store, so a value the store merely held in memory would not pass.
  EXPECT_EQ(test::SecretSession::lookup(kRememberedPasswordKey), "Tr0ub4dor&3");
  EXPECT_EQ(store.read(kRememberedPasswordKey), "Tr0ub4dor&3");
  ASSERT_TRUE(store.write(kRememberedPasswordKey, "second-one"));
  // A second write under the same key replaces the value instead of adding another item.
  EXPECT_EQ(test::SecretSession::lookup(kRememberedPasswordKey), "second-one");
  // An empty value removes the entry.
  ASSERT_TRUE(store.write(kRememberedPasswordKey, ""));
  EXPECT_EQ(test::SecretSession::lookup(kRememberedPasswordKey), std::nullopt);
  EXPECT_EQ(store.read(kRememberedPasswordKey), std::nullopt);
  // Removing an entry that is already gone counts as success, so callers need not check for it
  // first.
  EXPECT_TRUE(store.remove(kRememberedPasswordKey));
  // A missing entry is an ordinary answer and must not be taken for an unreachable store.
  EXPECT_FALSE(store.reportedUnavailable());
}

// The remembered password outlives the desktop session only in the default collection (the
// user's login keyring, kept on disk); the session collection is forgotten at logout.
TEST_F(CredentialStoreTest, TheEntryIsAnItemOfTheDefaultCollection) {
  ASSERT_TRUE(test::SecretSession::ensure()) << test::SecretSession::error();
  auto& store = credentialStore();
  ASSERT_TRUE(store.write(kRememberedPasswordKey, "Kept-Past-Logout-7"));
  EXPECT_EQ(test::SecretSession::lookupInCollection("default", kRememberedPasswordKey),
            "Kept-Past-Logout-7");
  EXPECT_EQ(test::SecretSession::lookupInCollection("session", kRememberedPasswordKey),
            std::nullopt);
  ASSERT_TRUE(store.write(kRememberedPasswordKey, ""));
  EXPECT_EQ(test::SecretSession::lookupInCollection("default", kRememberedPasswordKey),
            std::nullopt);
}

TEST_F(CredentialStoreTest, WithoutASessionBusNothingIsRememberedAndOneLineSaysSo) {
  // Must be in place before the first store call, as the three calls below are meant to find no
  // bus.
  test::SecretSession::HiddenBus hidden;
  auto& store = credentialStore();
  EXPECT_FALSE(store.write(kRememberedPasswordKey, "not-kept-anywhere"));
  EXPECT_EQ(store.read(kRememberedPasswordKey), std::nullopt);
  EXPECT_FALSE(store.remove(kRememberedPasswordKey));
  // Three calls failed but one line was logged: the store reports the first failure and stays
  // quiet until resetReport().
  EXPECT_EQ(countLogs("the password is not remembered"), 1);
  // The failure message must not carry the password that could not be kept.
  EXPECT_FALSE(logged("not-kept-anywhere"));
}

// One simulated host. The name becomes the suffix of the test name, so it must be unique and made
// of letters, digits or underscores.
struct HostCase {
  const char* name;
  TargetPlatform platform;
  // JSON host description that seeds one entry, under the same key text that
  // kRememberedPasswordKey holds.
  const char* description;
};

class HostStoreTest : public CredentialStoreTest,
                      public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostStoreTest, EntriesLiveInTheHostsStore) {
  host().app.setPlatform(GetParam().platform);
  // The loader returns an error text on failure, so nullopt here means that the description was
  // accepted.
  ASSERT_EQ(bridge::loadHostDescriptionText(host().app, GetParam().description), std::nullopt);
  auto& store = credentialStore();
  // Nothing has been written yet, so the value can only come from the description.
  EXPECT_EQ(store.read(kRememberedPasswordKey), "seeded");
  ASSERT_TRUE(store.write(kRememberedPasswordKey, "p@ss word"));
  EXPECT_EQ(host().app.protectedEntries().at(kRememberedPasswordKey), "p@ss word");
  EXPECT_EQ(store.read(kRememberedPasswordKey), "p@ss word");
  ASSERT_TRUE(store.write(kRememberedPasswordKey, ""));
  EXPECT_EQ(host().app.protectedEntries().count(kRememberedPasswordKey), 0u);
  EXPECT_EQ(store.read(kRememberedPasswordKey), std::nullopt);
  // Must hold before the part below, which expects the first report to come from the host without
  // a store.
  EXPECT_FALSE(store.reportedUnavailable());

  // A host without the methods has no store.
  const std::string key = GetParam().platform == TargetPlatform::Android ? "keystore" : "keychain";
  ASSERT_EQ(bridge::loadHostDescriptionText(host().app, "{\"" + key + "\": \"missing\"}"),
            std::nullopt);
  // The same store object now refuses the write, so the host's state is looked at on the call and
  // not fixed at first use.
  EXPECT_FALSE(store.write(kRememberedPasswordKey, "lost"));
  EXPECT_EQ(host().app.protectedEntries().count(kRememberedPasswordKey), 0u);
  EXPECT_EQ(countLogs("the password is not remembered"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostStoreTest,
    ::testing::Values(
        HostCase{"android", TargetPlatform::Android,
                 R"({"keystore": {"launcher.login.pwd_name": "seeded"}})"},
        HostCase{"ios", TargetPlatform::IOS,
                 R"({"keychain": {"launcher.login.pwd_name": "seeded"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The value 5 is not text, so the description is refused. The error names the path of the bad
// entry, and no entry is left behind.
TEST_F(CredentialStoreTest, ABadStoreDescriptionChangesNothing) {
  auto err = bridge::loadHostDescriptionText(host().app, R"({"keystore": {"k": 5}})");
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->find("keystore.\"k\""), std::string::npos) << *err;
  EXPECT_TRUE(host().app.protectedEntries().empty());
}

}  // namespace
}  // namespace lk
