#include "platform/store/UserDefaults.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Report.h"
#include "platform/fs/FileUtils.h"

namespace lk {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv ("
    "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)";

bool execOk(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// PRAGMA quick_check gives the single row "ok" for a sound file.
int quickCheck(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    rc = (text && std::string_view(text) == "ok") ? SQLITE_OK : SQLITE_CORRUPT;
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// A sound database may still not be ours: a table "kv" of another shape (other columns) would
// fail every read and write. The store's own table has exactly the columns key, type, value.
bool kvHasOurShape(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA table_info(kv)", -1, &st, nullptr) != SQLITE_OK) return false;
  std::vector<std::string> columns;
  while (sqlite3_step(st) == SQLITE_ROW) {
    auto name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    columns.emplace_back(name ? name : "");
  }
  sqlite3_finalize(st);
  return columns == std::vector<std::string>{"key", "type", "value"};
}

std::string parentFolder(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

UserDefaults::~UserDefaults() { close(); }

void UserDefaults::finalize() {
  sqlite3_finalize(get_);
  sqlite3_finalize(put_);
  sqlite3_finalize(del_);
  get_ = put_ = del_ = nullptr;
}

void UserDefaults::close() {
  finalize();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  path_.clear();
  inMemory_ = false;
}

bool UserDefaults::isDamageCode(int rc) const {
  rc &= 0xFF;  // extended codes keep the primary code in the low byte
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

bool UserDefaults::open(const std::string& fullPath) {
  close();
  path_ = fullPath;
  if (openFile(fullPath)) return true;
  openInMemory();
  return false;
}

void UserDefaults::ensureOpen() {
  // path_ stays set after a failed open, so a store that could not be had is not tried again
  // (and logged again) at every call.
  if (!db_ && path_.empty()) open(fileUtils().getWritablePath() + kFileName);
}

std::string UserDefaults::getFilePath() {
  ensureOpen();
  return path_;
}

bool UserDefaults::prepare() {
  const char* getSql = "SELECT type, value FROM kv WHERE key = ?1";
  const char* putSql = "INSERT OR REPLACE INTO kv (key, type, value) VALUES (?1, ?2, ?3)";
  const char* delSql = "DELETE FROM kv WHERE key = ?1";
  return sqlite3_prepare_v2(db_, getSql, -1, &get_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db_, putSql, -1, &put_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db_, delSql, -1, &del_, nullptr) == SQLITE_OK;
}

// Opens the file and checks it; a damaged file is set aside once and a fresh one started.
bool UserDefaults::openFile(const std::string& path) {
  if (auto dir = parentFolder(path); !dir.empty()) fileUtils().createDirectory(dir);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
      // A short wait for a lock held by another process; the frame never waits longer.
      sqlite3_busy_timeout(db_, 200);
      rc = quickCheck(db_);
      if (rc == SQLITE_OK && !execOk(db_, "PRAGMA synchronous = FULL")) rc = sqlite3_errcode(db_);
      // A value that is replaced or emptied (an older generation's password among them) is
      // overwritten on disk, not left behind in a free page.
      if (rc == SQLITE_OK && !execOk(db_, "PRAGMA secure_delete = ON")) rc = sqlite3_errcode(db_);
      if (rc == SQLITE_OK) {
        // A sound database may still not be a store of settings (a table or view "kv" of
        // another shape): it could never hold them, so it is set aside like a damaged file.
        // Only a lock held elsewhere is no fault of the file.
        std::string notOurs;
        int code = SQLITE_OK;
        if (!execOk(db_, kSchema)) {
          notOurs = sqlite3_errmsg(db_);
          code = sqlite3_errcode(db_) & 0xFF;
        } else if (!kvHasOurShape(db_)) {
          notOurs = "the table kv has another shape";
        } else if (!prepare()) {
          notOurs = sqlite3_errmsg(db_);
          code = sqlite3_errcode(db_) & 0xFF;
        }
        if (notOurs.empty()) return true;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
          rc = code;
        } else if (attempt == 0) {
          setAside(("not a store of settings: " + notOurs).c_str());
          continue;
        } else {
          rc = SQLITE_CORRUPT;
        }
      }
    }
    if (!isDamageCode(rc) || attempt == 1) {
      platformLog("UserDefault: cannot open " + path + ": " + sqlite3_errstr(rc) +
                  "; values are kept in memory for this run");
      finalize();
      if (db_) sqlite3_close(db_);
      db_ = nullptr;
      return false;
    }
    setAside(sqlite3_errstr(rc));
  }
  return false;
}

void UserDefaults::setAside(const char* why) {
  finalize();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  std::string aside = path_ + ".damaged";
  // The journal files belong to the damaged file; left beside a fresh file SQLite would play
  // them back into it.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::string from = path_ + suffix;
    std::string to = aside + suffix;
    if (std::rename(from.c_str(), to.c_str()) != 0) std::remove(from.c_str());
  }
  platformLog("UserDefault: store file " + path_ + " is damaged (" + why + "); set aside as " +
              aside + ", starting a fresh store");
}

void UserDefaults::openInMemory() {
  inMemory_ = true;
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
          SQLITE_OK &&
      execOk(db_, kSchema) && prepare())
    return;
  // Not even memory: every get gives its default and every set reports false.
  finalize();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

std::optional<UserDefaults::Value> UserDefaults::read(const std::string& key) {
  ensureOpen();
  for (int attempt = 0; attempt < 2 && get_; ++attempt) {
    sqlite3_reset(get_);
    sqlite3_bind_text(get_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(get_);
    if (rc == SQLITE_ROW) {
      Value v{static_cast<Type>(sqlite3_column_int(get_, 0)), {}, 0};
      if (v.type == Type::String) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(get_, 1));
        v.text.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(get_, 1)));
      } else {
        v.number = sqlite3_column_int64(get_, 1);
      }
      sqlite3_reset(get_);
      return v;
    }
    sqlite3_reset(get_);
    if (rc == SQLITE_DONE || !isDamageCode(rc) || inMemory_) return std::nullopt;
    // Damage found in use: what the file held is lost to this run, but the store goes on.
    std::string path = path_;
    setAside(sqlite3_errstr(rc));
    if (!openFile(path)) openInMemory();
  }
  return std::nullopt;
}

bool UserDefaults::write(const std::string& key, Type type, const std::string* text,
                         int64_t number) {
  ensureOpen();
  for (int attempt = 0; attempt < 2 && put_; ++attempt) {
    sqlite3_reset(put_);
    sqlite3_bind_text(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(put_, 2, static_cast<int>(type));
    if (text)
      sqlite3_bind_text(put_, 3, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_int64(put_, 3, number);
    int rc = sqlite3_step(put_);
    sqlite3_reset(put_);
    if (rc == SQLITE_DONE) return !inMemory_;
    if (!isDamageCode(rc) || inMemory_) {
      platformLog("UserDefault: cannot store " + key + ": " + sqlite3_errstr(rc));
      return false;
    }
    std::string path = path_;
    setAside(sqlite3_errstr(rc));
    if (!openFile(path)) openInMemory();
  }
  return false;
}

std::string UserDefaults::getStringForKey(const std::string& key, const std::string& defaultValue) {
  auto v = read(key);
  if (!v) return defaultValue;
  switch (v->type) {
    case Type::String:
      return v->text;
    case Type::Integer:
      return std::to_string(v->number);
    case Type::Boolean:
      return v->number ? "true" : "false";
  }
  return defaultValue;
}

int64_t UserDefaults::getIntegerForKey(const std::string& key, int64_t defaultValue) {
  auto v = read(key);
  if (!v) return defaultValue;
  if (v->type != Type::String) return v->number;
  int64_t out = 0;
  const char* b = v->text.data();
  const char* e = b + v->text.size();
  auto [p, ec] = std::from_chars(b, e, out);
  return (ec == std::errc() && p == e && b != e) ? out : defaultValue;
}

bool UserDefaults::getBoolForKey(const std::string& key, bool defaultValue) {
  auto v = read(key);
  if (!v) return defaultValue;
  if (v->type != Type::String) return v->number != 0;
  if (v->text == "true") return true;
  if (v->text == "false") return false;
  return defaultValue;
}

bool UserDefaults::setStringForKey(const std::string& key, const std::string& value) {
  return write(key, Type::String, &value, 0);
}

bool UserDefaults::setIntegerForKey(const std::string& key, int64_t value) {
  return write(key, Type::Integer, nullptr, value);
}

bool UserDefaults::setBoolForKey(const std::string& key, bool value) {
  return write(key, Type::Boolean, nullptr, value ? 1 : 0);
}

bool UserDefaults::deleteValueForKey(const std::string& key) {
  ensureOpen();
  if (!del_) return false;
  sqlite3_reset(del_);
  sqlite3_bind_text(del_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(del_);
  sqlite3_reset(del_);
  return rc == SQLITE_DONE && !inMemory_;
}

bool UserDefaults::hasKey(const std::string& key) { return read(key).has_value(); }

UserDefaults& userDefaults() {
  static UserDefaults store;
  return store;
}

}  // namespace lk
