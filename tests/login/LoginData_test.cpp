// The saved login record: the first start, the flags, the migration from the older keys, the
// record of an earlier version with the password inside, and the password kept only in the
// protected credential store.
#include "launcherkit/data/LoginData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/store/CredentialStore.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Json.h"
#include "support/LoopTest.h"
#include "support/SecretSession.h"

namespace lk {
namespace {

// Checks how LoginData loads, migrates and saves the login record, and that the password ends up
// in the credential store and not in the user defaults file. Loading and migration happen in the
// constructor, so a test prepares the user defaults first and then creates a LoginData; creating a
// second one stands for the next start of the program. The secret entry lives outside the user
// defaults, so the fixture removes it before and after each test. The report is reset after that
// first removal, so that a message from the removal cannot affect a log count.
class LoginDataTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // secret service.
    ASSERT_TRUE(test::SecretSession::ensure()) << test::SecretSession::error();
    credentialStore().remove(kRememberedPasswordKey);
    credentialStore().resetReport();
  }
  void TearDown() override {
    credentialStore().remove(kRememberedPasswordKey);
    LoopTest::TearDown();
  }
  // The saved record as raw text, or empty text when no record has been saved.
  std::string account() { return userDefaults().getStringForKey("Account", ""); }
  // Reads the raw bytes, so a password is found wherever it stands in the file and not just under
  // a known key. A file that cannot be opened gives empty text, which is why the migration test
  // first asserts that the set-aside file exists.
  std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
  }
  std::string storePath() { return userDefaults().getFilePath(); }
  std::string asidePath() {
    auto p = storePath();
    // Cuts the four characters of ".xml" and adds the suffix, so "dir/a.xml" becomes
    // "dir/a_bf.xml". The store path must end in a four-character extension.
    return p.substr(0, p.size() - 4) + "_bf.xml";
  }
};

TEST_F(LoginDataTest, AFreshInstallHasAnEmptyRecordAndWritesNothing) {
  LoginData d;
  EXPECT_TRUE(d.accDatas.is_object());
  EXPECT_TRUE(d.accDatas.empty());
  EXPECT_EQ(d.GetType(), LoginData::TYPE::GUEST);
  EXPECT_FALSE(d.IsAutoLogin());
  // Remembering the password is on unless the user turns it off.
  EXPECT_TRUE(d.GetIsSavePwd());
  EXPECT_EQ(d.GetAccount(), "");
  EXPECT_FALSE(userDefaults().hasKey("Account"));
  d.SaveAccDatas();  // an empty record is never saved
  EXPECT_FALSE(userDefaults().hasKey("Account"));
  EXPECT_FALSE(std::filesystem::exists(asidePath()));
}

TEST_F(LoginDataTest, FlagsAndTypeSurviveARestartButTheRememberChoiceDoesNot) {
  {
    LoginData d;
    d.SetType(3);
    d.SetAutoLogin(true);
    d.SetIsSavePwd(false);
    // A missing value is accepted and reads back as empty text.
    d.SetAccount(std::nullopt);
    d.SetPassword(std::nullopt);
    EXPECT_EQ(d.GetAccount(), "");
    EXPECT_EQ(d.GetPassword(), "");
  }
  LoginData again;
  EXPECT_EQ(again.GetType(), 3);
  EXPECT_TRUE(again.IsAutoLogin());
  // The choice was set to false above, yet a new object starts from true again because this flag
  // is not saved.
  EXPECT_TRUE(again.GetIsSavePwd());
}

TEST_F(LoginDataTest, TheMigrationMovesTheOlderKeysAndKeepsThePasswordOnlyInTheStore) {
  auto& ud = userDefaults();
  // The older user name is what triggers the migration; the other older keys alone do not, as the
  // next test shows.
  ud.setStringForKey("UserName_1", "olduser");
  ud.setStringForKey("UserID_1", "");
  ud.setStringForKey("facebookID_1", "fb-77");
  ud.setStringForKey("acc_name", "oldacc");
  ud.setStringForKey("pwd_name", "Old-Secret-Pw1");
  LoginData d;
  EXPECT_EQ(d.accDatas["username"], "olduser");
  EXPECT_EQ(d.accDatas["account_id"], "");  // the empty text, as stored
  EXPECT_EQ(d.accDatas["fbid"], "fb-77");
  EXPECT_EQ(d.accDatas["acc_name"], "oldacc");
  EXPECT_EQ(d.accDatas["pwd_name"], "Old-Secret-Pw1");  // in memory
  auto stored = decodeJson(account());
  // Guards the dereferences below: decoding can give no value, or one that is not an object.
  ASSERT_TRUE(stored && stored->is_object());
  EXPECT_FALSE(stored->contains("pwd_name"));
  EXPECT_EQ((*stored)["username"], "olduser");
  // The fallback "x" tells a blanked key from a deleted one: the key is still there, holding empty
  // text.
  EXPECT_EQ(ud.getStringForKey("pwd_name", "x"), "");
  EXPECT_EQ(test::SecretSession::lookup(kRememberedPasswordKey), "Old-Secret-Pw1");
  // The older file is set aside beside the store, and neither holds the password.
  ASSERT_TRUE(std::filesystem::exists(asidePath()));
  EXPECT_EQ(fileBytes(storePath()).find("Old-Secret-Pw1"), std::string::npos);
  EXPECT_EQ(fileBytes(asidePath()).find("Old-Secret-Pw1"), std::string::npos);

  // The next start reads the record and the password back; no second migration.
  std::filesystem::remove(asidePath());
  LoginData next;
  // The saved record has no password, so this value was read from the credential store and merged
  // into the record in memory.
  EXPECT_EQ(next.accDatas["pwd_name"], "Old-Secret-Pw1");
  EXPECT_EQ(next.accDatas["username"], "olduser");
  // The set-aside file was deleted just before, so its return would reveal a second migration.
  EXPECT_FALSE(std::filesystem::exists(asidePath()));
}

TEST_F(LoginDataTest, NoMigrationWithoutAnOlderUserName) {
  auto& ud = userDefaults();
  ud.setStringForKey("UserID_1", "42");
  ud.setStringForKey("pwd_name", "kept");
  LoginData d;
  EXPECT_TRUE(d.accDatas.empty());
  EXPECT_FALSE(ud.hasKey("Account"));
  // Without a migration the older keys stay as they were, the password included.
  EXPECT_EQ(ud.getStringForKey("pwd_name", ""), "kept");
  EXPECT_FALSE(std::filesystem::exists(asidePath()));
}

TEST_F(LoginDataTest, ARecordWithThePasswordInsideMovesItOutAtOnce) {
  userDefaults().setStringForKey(
      "Account", R"({"username":"u1","account_id":7,"acc_name":"acc1","pwd_name":"InJson-99"})");
  LoginData d;
  EXPECT_EQ(d.accDatas["pwd_name"], "InJson-99");
  EXPECT_EQ(d.accDatas["account_id"], 7);
  // No SaveAccDatas() call was made: constructing the object already rewrote the saved record
  // without the password.
  EXPECT_EQ(account().find("InJson-99"), std::string::npos);
  EXPECT_EQ(account().find("pwd_name"), std::string::npos);
  EXPECT_EQ(test::SecretSession::lookup(kRememberedPasswordKey), "InJson-99");
  EXPECT_EQ(fileBytes(storePath()).find("InJson-99"), std::string::npos);
}

TEST_F(LoginDataTest, SavingPutsThePasswordInTheStoreAndAnEmptyOneRemovesIt) {
  userDefaults().setStringForKey("Account", R"({"username":"u2"})");
  LoginData d;
  // Changes stay in memory until SaveAccDatas(), which splits them: the password goes to the
  // credential store, the rest to the Account text.
  d.ModifyAccDatas("acc_name", "acc2");
  d.ModifyAccDatas("pwd_name", "Saved-Pw-123");
  d.ModifyAccDatas("vtrtual_id", 991);
  d.ModifyAccDatas("vtrtual_name", "temp-991");
  d.SaveAccDatas();
  auto stored = decodeJson(account());
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["vtrtual_id"], 991);
  EXPECT_EQ((*stored)["vtrtual_name"], "temp-991");
  EXPECT_FALSE(stored->contains("pwd_name"));
  EXPECT_EQ(test::SecretSession::lookup(kRememberedPasswordKey), "Saved-Pw-123");
  d.ModifyAccDatas("pwd_name", "");
  d.SaveAccDatas();
  // Saving an empty password removes the entry, so no later start can bring the old one back.
  EXPECT_EQ(test::SecretSession::lookup(kRememberedPasswordKey), std::nullopt);
  LoginData next;
  EXPECT_EQ(next.accText("pwd_name"), "");
}

TEST_F(LoginDataTest, ARecordThatIsNotAJsonObjectGivesAnEmptyRecord) {
  // One text is not JSON at all; the others are valid JSON but an array, a string and a number.
  for (const char* text : {"not json", "[1,2]", "\"text\"", "12"}) {
    userDefaults().setStringForKey("Account", text);
    LoginData d;
    EXPECT_TRUE(d.accDatas.is_object()) << text;
    EXPECT_TRUE(d.accDatas.empty()) << text;
  }
}

TEST_F(LoginDataTest, WithoutTheStoreThePasswordLastsForTheRunOnly) {
  userDefaults().setStringForKey("Account", R"({"username":"u3","pwd_name":"Run-Only-Pw"})");
  // Hides the bus before the constructor runs, since that is when the password is moved out of the
  // record.
  test::SecretSession::HiddenBus hidden;
  LoginData d;
  EXPECT_EQ(d.accDatas["pwd_name"], "Run-Only-Pw");
  // The password leaves the saved record even though the store could not take it; being forgotten
  // is preferred to staying in the file.
  EXPECT_EQ(account().find("Run-Only-Pw"), std::string::npos);
  EXPECT_EQ(countLogs("the password is not remembered"), 1);
  LoginData next;
  // The second object finds the password neither in the record nor in a store, and accText() gives
  // empty text for the absent member.
  EXPECT_EQ(next.accText("pwd_name"), "");
}

}  // namespace
}  // namespace lk
