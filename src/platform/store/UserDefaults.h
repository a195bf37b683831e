#pragma once
// The user-defaults store: strings, integers and booleans under text keys, kept in an SQLite
// file in the writable area ("UserDefault.db3").
//
// Contract:
// - A set is on disk when the call returns (one committed transaction per call), so a crash
//   right after it loses nothing.
// - A get of a missing key gives the caller's default. A key holds one value; reading it as
//   another type converts where the text form allows it (the integer 7 reads as the string
//   "7", the string "12" as the integer 12, "true"/"false" and integers as booleans) and
//   gives the default otherwise.
// - A store file that is damaged (not a database, or failing its integrity check, at open or
//   later) is renamed to its name + ".damaged" with a log line, and a fresh store is started
//   in its place. When no file can be opened at all the store keeps its values in memory for
//   the run, again with a log line. Nothing here throws.
// - Keys and values reach SQLite only as bound parameters of prepared statements.
//
// The store opens its file on first use (writable path + "UserDefault.db3"); `open` moves it
// to another file, which tests use.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace lk {

class UserDefaults {
 public:
  static constexpr const char* kFileName = "UserDefault.db3";

  UserDefaults() = default;
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // Closes the current file and opens (or creates) the store at `fullPath`; the folder is
  // created when missing. False when only an in-memory store could be had.
  bool open(const std::string& fullPath);
  void close();
  // The path of the store's file (opening the default one when none is open yet).
  std::string getFilePath();

  std::string getStringForKey(const std::string& key, const std::string& defaultValue = "");
  int64_t getIntegerForKey(const std::string& key, int64_t defaultValue = 0);
  bool getBoolForKey(const std::string& key, bool defaultValue = false);

  // Each returns whether the value reached the file.
  bool setStringForKey(const std::string& key, const std::string& value);
  bool setIntegerForKey(const std::string& key, int64_t value);
  bool setBoolForKey(const std::string& key, bool value);
  bool deleteValueForKey(const std::string& key);
  bool hasKey(const std::string& key);

  // Kept for callers written for stores that buffer; every set is already on disk.
  void flush() {}

 private:
  enum class Type { String = 0, Integer = 1, Boolean = 2 };
  struct Value {
    Type type;
    std::string text;
    int64_t number = 0;
  };

  void ensureOpen();
  bool openFile(const std::string& path);
  bool prepare();
  void finalize();
  void setAside(const char* why);
  void openInMemory();
  std::optional<Value> read(const std::string& key);
  bool write(const std::string& key, Type type, const std::string* text, int64_t number);
  bool isDamageCode(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* del_ = nullptr;
  std::string path_;
  bool inMemory_ = false;
};

// The one store of the process.
UserDefaults& userDefaults();

}  // namespace lk
