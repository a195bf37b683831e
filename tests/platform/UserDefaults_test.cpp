// The user-defaults store: typed values, durability, damaged files.
#include "platform/store/UserDefaults.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/FileUtils.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

namespace fs = std::filesystem;

// Exercises a key-value store kept in an SQLite file, from plain reads and writes to files it
// cannot use. Tests reach the store through ud() and judge it by the values it returns, its log
// lines and the files it leaves; for durability, a second connection reads the file directly. The
// damage tests spoil the file, clear the logs, let the store meet the damage, then write, close
// and reopen to show that the replacement persists.
class UserDefaultsTest : public test::LoopTest {
 protected:
  std::string path() const { return writableDir + UserDefaults::kFileName; }
  UserDefaults& ud() { return userDefaults(); }

  // Reads a string value through a connection of its own, as another process would.
  std::optional<std::string> readBehindTheStore(const std::string& key) {
    sqlite3* db = nullptr;
    std::optional<std::string> out;
    if (sqlite3_open_v2(path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?1", -1, &st, nullptr) ==
          SQLITE_OK) {
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        // The text pointer belongs to the statement, so the text is copied into out before
        // sqlite3_finalize releases it.
        if (sqlite3_step(st) == SQLITE_ROW)
          out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
      }
    }
    // Reached after a failed open too, since SQLite can still hand back a handle that needs
    // closing; a null one is accepted. A statement left unfinalized would make this call refuse.
    sqlite3_close(db);
    return out;
  }
};

TEST_F(UserDefaultsTest, OpensInTheWritableAreaOnFirstUse) {
  EXPECT_EQ(ud().getFilePath(), path());
  EXPECT_TRUE(ud().setStringForKey("k", "v"));
  EXPECT_TRUE(fs::exists(path()));
}

TEST_F(UserDefaultsTest, ValuesComeBackAsStoredAndMissingKeysGiveTheDefault) {
  EXPECT_TRUE(ud().setStringForKey("Account", "{\"username\":\"u\"}"));
  EXPECT_TRUE(ud().setStringForKey("Network_IP", ""));
  EXPECT_TRUE(ud().setIntegerForKey("language", 3));
  EXPECT_TRUE(ud().setIntegerForKey("big", -9'000'000'000'000LL));
  EXPECT_TRUE(ud().setBoolForKey("auto_login", true));
  EXPECT_TRUE(ud().setBoolForKey("effect", false));

  EXPECT_EQ(ud().getStringForKey("Account"), "{\"username\":\"u\"}");
  // A stored empty string is a value, not a missing key, so the default must not replace it. The
  // stored false below follows the same rule.
  EXPECT_EQ(ud().getStringForKey("Network_IP", "nil"), "");
  EXPECT_EQ(ud().getIntegerForKey("language"), 3);
  EXPECT_EQ(ud().getIntegerForKey("big"), -9'000'000'000'000LL);
  EXPECT_TRUE(ud().getBoolForKey("auto_login"));
  EXPECT_FALSE(ud().getBoolForKey("effect", true));

  EXPECT_EQ(ud().getStringForKey("ReferrerUrl", "nil"), "nil");
  EXPECT_EQ(ud().getIntegerForKey("missing", -1), -1);
  EXPECT_TRUE(ud().getBoolForKey("music", true));
  EXPECT_FALSE(ud().hasKey("missing"));

  // A new value replaces the old one, of whatever type.
  EXPECT_TRUE(ud().setIntegerForKey("Account", 5));
  EXPECT_EQ(ud().getIntegerForKey("Account"), 5);
  EXPECT_TRUE(ud().deleteValueForKey("Account"));
  EXPECT_EQ(ud().getStringForKey("Account", "gone"), "gone");
}

TEST_F(UserDefaultsTest, ReadingAsAnotherTypeConvertsOrGivesTheDefault) {
  ud().setIntegerForKey("int", 42);
  ud().setIntegerForKey("zero", 0);
  ud().setBoolForKey("yes", true);
  ud().setStringForKey("num", "21000");
  ud().setStringForKey("text", "abc");
  ud().setStringForKey("partial", "12ab");
  ud().setStringForKey("t", "true");
  ud().setStringForKey("f", "false");
  struct Case {
    const char* key;
    std::string asString;
    int64_t asInt;  // default 7
    int asBool;     // -1: the default (here also checked against both defaults)
  };
  // Numbers and bools convert to each other: 42 reads as true, and true as 1. Text gives a number
  // only when the whole of it is one, so 12ab yields the default 7 and not 12. As a bool, the
  // texts true and false convert, while 21000 falls back to the default.
  const std::vector<Case> cases = {
      {"int", "42", 42, 1},        {"zero", "0", 0, 0},    {"yes", "true", 1, 1},
      {"num", "21000", 21000, -1}, {"text", "abc", 7, -1}, {"partial", "12ab", 7, -1},
      {"t", "true", 7, 1},         {"f", "false", 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ud().getStringForKey(c.key, "dflt"), c.asString);
    EXPECT_EQ(ud().getIntegerForKey(c.key, 7), c.asInt);
    if (c.asBool < 0) {
      EXPECT_TRUE(ud().getBoolForKey(c.key, true));
      EXPECT_FALSE(ud().getBoolForKey(c.key, false));
    } else {
      // The default passed is the opposite of the expected value, so falling back to it would
      // fail: for zero, true is passed and false expected.
      EXPECT_EQ(ud().getBoolForKey(c.key, c.asBool == 0), c.asBool == 1);
    }
  }
}

TEST_F(UserDefaultsTest, ASetIsOnDiskWhenTheCallReturns) {
  ASSERT_TRUE(ud().setStringForKey("FIRST_OPEN_SENT", "x"));
  // Another connection sees it while the store is still open: it was committed.
  EXPECT_EQ(readBehindTheStore("FIRST_OPEN_SENT"), "x");
  ud().setStringForKey("FIRST_OPEN_SENT", "y");
  EXPECT_EQ(readBehindTheStore("FIRST_OPEN_SENT"), "y");
}

TEST_F(UserDefaultsTest, ValuesOutliveReopening) {
  ud().setStringForKey("a", "1");
  ud().setIntegerForKey("b", 2);
  ud().setBoolForKey("c", true);
  ud().close();
  EXPECT_TRUE(ud().open(path()));
  EXPECT_EQ(ud().getStringForKey("a"), "1");
  EXPECT_EQ(ud().getIntegerForKey("b"), 2);
  EXPECT_TRUE(ud().getBoolForKey("c"));

  // Another file is another store.
  std::string other = writableDir + "other/UD.db3";
  // Opened without closing the first file, and in a subfolder this test does not create; the store
  // has to switch over by itself.
  EXPECT_TRUE(ud().open(other));
  EXPECT_EQ(ud().getFilePath(), other);
  EXPECT_EQ(ud().getStringForKey("a", "none"), "none");
}

TEST_F(UserDefaultsTest, KeysAndValuesAreDataNotSql) {
  // Pasted into SQL, the quote would end the string after k and the rest would run as a statement.
  // Bound as data it is merely an odd key, the key k stays missing, and the plain entry shows that
  // the table survives.
  const std::string key = "k'); DROP TABLE kv; --";
  const std::string value = "v' OR '1'='1";
  EXPECT_TRUE(ud().setStringForKey(key, value));
  EXPECT_TRUE(ud().setStringForKey("plain", "p"));
  EXPECT_EQ(ud().getStringForKey(key), value);
  EXPECT_EQ(ud().getStringForKey("k"), "");
  EXPECT_EQ(ud().getStringForKey("plain"), "p");
  // The length is given because building from the literal alone would stop at the NUL and keep
  // just a.
  const std::string withNul("a\0b", 3);
  EXPECT_TRUE(ud().setStringForKey("nul", withNul));
  EXPECT_EQ(ud().getStringForKey("nul"), withNul);
}

TEST_F(UserDefaultsTest, DamagedFileIsSetAsideAndAFreshStoreStarts) {
  struct Case {
    const char* name;
    std::string content;
  };
  // The second row begins with the 16 bytes that open an SQLite file, closing NUL included, and is
  // 4096 bytes long in all. A check of the header alone would take it for a database.
  const std::vector<Case> cases = {
      {"not a database", std::string(8192, 'G')},
      {"a database header over garbage",
       std::string("SQLite format 3\0", 16) + std::string(4080, '\x7f')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ud().close();
    // Removes the copy set aside in the previous round, so the comparison below cannot read an old
    // one.
    fs::remove(path() + ".damaged");
    { std::ofstream(path(), std::ios::binary) << c.content; }
    logs.clear();
    EXPECT_TRUE(ud().open(path()));
    EXPECT_TRUE(logged("is damaged")) << "no log line for the damaged store";
    // The damaged bytes are kept for whoever wants to look at them.
    std::ifstream aside(path() + ".damaged", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), c.content);
    EXPECT_EQ(ud().getStringForKey("language", "none"), "none");
    EXPECT_TRUE(ud().setIntegerForKey("language", 4));
    // Reopening proves that the fresh store is a file, not values held in memory.
    ud().close();
    EXPECT_TRUE(ud().open(path()));
    EXPECT_EQ(ud().getIntegerForKey("language"), 4);
  }
}

// A sound database that is not a store of settings is set aside like a damaged file, so the
// settings persist again from this start on.
TEST_F(UserDefaultsTest, ADatabaseOfAnotherShapeIsSetAsideToo) {
  // Each kv is unfit in its own way: the first lacks the columns key and value, the second has an
  // owner column that blocks inserts which leave it out, and the third has matching columns but is
  // a view, which takes no plain inserts.
  const std::vector<const char*> schemas = {
      "CREATE TABLE kv (k TEXT, v TEXT)",
      "CREATE TABLE kv (key TEXT PRIMARY KEY, type INTEGER, value, owner TEXT NOT NULL)",
      "CREATE TABLE t (x); CREATE VIEW kv AS SELECT x AS key, 1 AS type, x AS value FROM t",
  };
  for (const char* schema : schemas) {
    SCOPED_TRACE(schema);
    ud().close();
    // The previous round left a store with its own kv, on which the CREATE below would fail.
    fs::remove(path());
    fs::remove(path() + ".damaged");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    logs.clear();
    EXPECT_TRUE(ud().open(path()));
    EXPECT_TRUE(logged("is damaged (not a store of settings: ")) << testing::PrintToString(logs);
    EXPECT_FALSE(logged("kept in memory"));
    EXPECT_TRUE(fs::exists(path() + ".damaged"));
    EXPECT_TRUE(ud().setIntegerForKey("language", 4));
    ud().close();
    EXPECT_TRUE(ud().open(path()));
    EXPECT_EQ(ud().getIntegerForKey("language"), 4);
  }
}

TEST_F(UserDefaultsTest, DamageFoundWhileOpenIsSetAsideToo) {
  ASSERT_TRUE(ud().setStringForKey("Account", "before"));
  auto size = fs::file_size(path());
  // Someone else overwrites the file while the store has it open.
  { std::ofstream(path(), std::ios::binary | std::ios::trunc) << std::string(size, '\x55'); }
  logs.clear();
  // The read itself meets the damage. It returns the default, and by the time it does, the file
  // has been set aside, as the next checks show.
  EXPECT_EQ(ud().getStringForKey("Account", "gone"), "gone");
  EXPECT_TRUE(logged("is damaged"));
  EXPECT_TRUE(fs::exists(path() + ".damaged"));
  EXPECT_TRUE(ud().setStringForKey("Account", "after"));
  ud().close();
  EXPECT_TRUE(ud().open(path()));
  EXPECT_EQ(ud().getStringForKey("Account"), "after");
}

TEST_F(UserDefaultsTest, UnopenableFileKeepsValuesInMemoryForTheRun) {
  // A folder where the file should be: no store file can be had at all.
  fs::create_directories(path());
  EXPECT_FALSE(ud().open(path()));
  EXPECT_TRUE(logged("kept in memory"));
  // False tells the caller that the value was not stored on disk, yet the next read still returns
  // it.
  EXPECT_FALSE(ud().setStringForKey("k", "v"));
  EXPECT_EQ(ud().getStringForKey("k"), "v");
}

}  // namespace
}  // namespace lk
