#include "platform/assets/AssetInstall.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>

#include "platform/JsonDecode.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/Manifest.h"
#include "platform/fs/Md5.h"

namespace lk::assets {

namespace {

constexpr const char* kStoredManifestName = "project.manifest";
constexpr const char* kNewManifestName = "project.manifest.new";

std::atomic<long> gStepLimit{-1};

// Thrown by a step past the test limit; the switch stops where it is, as at a kill.
struct CutShort {};

void step() {
  long left = gStepLimit.load();
  if (left < 0) return;
  if (left == 0) throw CutShort{};
  gStepLimit.store(left - 1);
}

enum class Kind { kNone, kFile, kFolder, kOther };

Kind kindOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Kind::kNone;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  if (S_ISDIR(st.st_mode)) return Kind::kFolder;
  return Kind::kOther;
}

bool exists(const std::string& path) { return kindOf(path) != Kind::kNone; }

std::string parentOf(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

bool renameInto(const std::string& from, const std::string& to) {
  step();
  return movePath(from, to);
}

// What the switch works on, as the journal records it.
struct Journal {
  std::string storage, temp, backup;
  std::string manifestMd5;  // of the new project.manifest: it is in place once this matches
  std::vector<std::string> place, remove;
};

std::string journalText(const Journal& j) {
  nlohmann::json o = {{"storage", j.storage}, {"temp", j.temp},     {"backup", j.backup},
                      {"manifest", j.manifestMd5}, {"place", j.place}, {"remove", j.remove}};
  return o.dump();
}

std::optional<Journal> readJournal(const std::string& path) {
  auto text = readWholeFile(path);
  if (!text) return std::nullopt;
  auto o = parseJsonText(*text);
  if (!o || !o->is_object()) return std::nullopt;
  Journal j;
  auto str = [&](const char* k, std::string& out) {
    auto it = o->find(k);
    if (it == o->end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  auto list = [&](const char* k, std::vector<std::string>& out) {
    auto it = o->find(k);
    if (it == o->end() || !it->is_array()) return false;
    for (const auto& v : *it) {
      // The paths were checked when the journal was written; a journal that names an
      // unsafe one was not written by us.
      if (!v.is_string() || !isSafeAssetPath(v.get<std::string>())) return false;
      out.push_back(v.get<std::string>());
    }
    return true;
  };
  if (!str("storage", j.storage) || !str("temp", j.temp) || !str("backup", j.backup) ||
      !str("manifest", j.manifestMd5) || !list("place", j.place) || !list("remove", j.remove))
    return std::nullopt;
  if (j.storage.empty() || j.storage.back() != '/' || j.temp != j.storage.substr(0, j.storage.size() - 1) + "_temp/" ||
      j.backup != backupFolderOf(j.storage))
    return std::nullopt;
  return j;
}

// Once the new manifest has left the temporary folder, the one in place tells whether it
// was the new one that went there.
bool committed(const Journal& j) {
  return !exists(j.temp + kNewManifestName) &&
         md5OfFile(j.storage + kStoredManifestName) == j.manifestMd5;
}

// Removes a folder that holds nothing but folders; false when it holds anything else.
bool removeEmptyFolders(const std::string& path) {
  if (kindOf(path) != Kind::kFolder) return false;
  std::vector<std::string> children;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") children.push_back(n);
    }
    ::closedir(d);
  }
  for (const auto& c : children)
    if (!removeEmptyFolders(path + "/" + c)) return false;
  step();
  return ::rmdir(path.c_str()) == 0;
}

// Moves storage/rel out of the way into the backup folder. A folder whose twin is already in
// the backup (its files were moved aside one by one) is merged into it.
bool moveAside(const Journal& j, const std::string& rel) {
  const std::string from = j.storage + rel, to = j.backup + rel;
  Kind here = kindOf(from);
  if (here == Kind::kNone) return true;
  Kind there = kindOf(to);
  if (there == Kind::kNone) return renameInto(from, to);
  if (here == Kind::kFolder && there == Kind::kFolder) {
    std::vector<std::string> children;
    if (DIR* d = ::opendir(from.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") children.push_back(n);
      }
      ::closedir(d);
    }
    for (const auto& c : children)
      if (!moveAside(j, rel + "/" + c)) return false;
    step();
    return ::rmdir(from.c_str()) == 0;
  }
  // The backup already holds the old thing of this name: what is here now was put here by
  // the switch (a folder for new files, when a repeated switch meets it again). It stays.
  return true;
}

// Every stored path of the journal, with the folders above it.
bool crossesAnyLink(const Journal& j) {
  for (const auto* list : {&j.place, &j.remove})
    for (const auto& p : *list)
      if (crossesSymlink(j.storage, p)) return true;
  return false;
}

// A link inside the storage folder, where a stored path or a folder above it should be, was
// never put there by an update (archives and manifests can hold no links): it is damage,
// and writing through it could change files outside the folder. So the link itself, never
// what it points to, moves aside into the backup as any old file in the way does (a rename
// moves the link, not its target); the undo puts it back, the clean-up removes it (without
// following it). What lies behind it stays untouched. Gives false when one cannot move.
bool moveLinksAside(const Journal& j) {
  for (const auto* list : {&j.place, &j.remove})
    for (const auto& p : *list) {
      for (size_t end = p.find('/');; end = p.find('/', end + 1)) {
        const std::string up = p.substr(0, end);
        const Kind k = kindOf(j.storage + up);
        if (k == Kind::kNone) break;  // nothing further exists yet
        if (k == Kind::kOther) {
          struct stat st;
          if (::lstat((j.storage + up).c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
              !moveAside(j, up))
            return false;
          break;
        }
        if (end == std::string::npos) break;
      }
    }
  return true;
}

// Steps 1 to 3. Gives "" once the new manifest is in place.
std::string forward(const Journal& j) {
  if (!isRegularFile(j.temp + kNewManifestName))
    return committed(j) ? std::string() : std::string("the new manifest is gone");
  for (const auto& p : j.place)
    if (!isRegularFile(j.temp + p) && !isRegularFile(j.storage + p))
      return "a new file is gone: " + p;
  if (!moveLinksAside(j)) return "cannot move a link in " + j.storage + " aside";
  // Nothing below may cross a link any more; one that appeared meanwhile refuses the switch.
  if (crossesAnyLink(j)) return "refusing to write through a link in " + j.storage;
  for (const auto& p : j.remove)
    if (!moveAside(j, p)) return "cannot move " + p + " aside";
  std::set<std::string> folders;  // folders known to be folders in the storage folder
  for (const auto& p : j.place) {
    if (!isRegularFile(j.temp + p)) continue;  // placed before a kill
    // Every folder on the way must be a folder: an old file of that name moves aside.
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
      const std::string up = p.substr(0, slash);
      if (folders.count(up)) continue;
      Kind k = kindOf(j.storage + up);
      if (k != Kind::kFolder && k != Kind::kNone && !moveAside(j, up))
        return "cannot move " + up + " aside";
      folders.insert(up);
    }
    if (exists(j.storage + p) && !moveAside(j, p)) return "cannot move " + p + " aside";
    if (!renameInto(j.temp + p, j.storage + p)) return "cannot move " + p + " into place";
  }
  if (!renameInto(j.temp + kNewManifestName, j.storage + kStoredManifestName))
    return "cannot put the new manifest in place";
  return {};
}

// Undoes steps 1 and 2: the new files go back to the temporary folder (so a retry need not
// fetch them again), everything in the backup goes back where it was.
bool undo(const Journal& j) {
  bool ok = true;
  for (const auto& p : j.place) {
    if (isRegularFile(j.temp + p) || !exists(j.storage + p)) continue;
    // A path through a link that is still in place was never reached by the switch: what
    // lies there is not a new file of it.
    if (crossesSymlink(j.storage, p)) continue;
    if (!renameInto(j.storage + p, j.temp + p)) ok = false;
  }
  // The backup's leaves, deepest last so that a folder is restored before what it holds;
  // an empty folder left where an old file was is removed first.
  std::vector<std::string> stack;
  if (kindOf(j.backup) == Kind::kFolder) stack.push_back("");
  while (ok && !stack.empty()) {
    const std::string rel = stack.back();
    stack.pop_back();
    const std::string from = j.backup + rel;
    if (!rel.empty() && !exists(j.storage + rel)) {
      if (!renameInto(from, j.storage + rel)) ok = false;
      continue;
    }
    if (kindOf(from) != Kind::kFolder) {
      // storage/rel exists: folders that the switch made for new files, now empty.
      if (!removeEmptyFolders(j.storage + rel) || !renameInto(from, j.storage + rel))
        ok = false;
      continue;
    }
    if (DIR* d = ::opendir(from.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") stack.push_back(rel.empty() ? n : rel + "/" + n);
      }
      ::closedir(d);
    }
  }
  return ok;
}

void cleanUp(const Journal& j, const std::string& journalPath) {
  step();
  removePath(j.backup);
  step();
  removePath(j.temp);
  step();
  ::unlink(journalPath.c_str());
}

}  // namespace

void setInstallStepLimitForTesting(long steps) { gStepLimit.store(steps); }

std::string backupFolderOf(const std::string& storage) {
  return withSlash(storage).substr(0, withSlash(storage).size() - 1) + "_old/";
}

std::string journalPathFor(const std::string& journalFolder, const std::string& storage) {
  return withSlash(journalFolder) + md5Hex(withSlash(storage)) + ".journal";
}

std::string installPlan(const InstallPlan& plan, const std::string& journalPath,
                        std::string* recovered) {
  Journal j{withSlash(plan.storage), withSlash(plan.temp), backupFolderOf(plan.storage),
            md5Hex(plan.manifestText), plan.place, plan.remove};
  // What the frame thread wrote before (the record saying the files are no longer checked)
  // reaches the disk before the switch is recorded.
  waitForBackgroundFlushes();
  // A switch an earlier run left is finished or undone before a new one is recorded; when it
  // was this very switch and it is finished now, nothing is left to do.
  if (exists(journalPath)) {
    std::string line = recoverInstall(journalPath);
    if (recovered) *recovered = line;
    if (!exists(journalPath) && md5OfFile(j.storage + kStoredManifestName) == j.manifestMd5)
      return {};
  }
  try {
    for (const auto& p : j.place)
      if (!isRegularFile(j.temp + p)) return "a new file is missing: " + p;
    // A backup without a journal is what a finished switch left when it was cut short in its
    // clean-up; nothing refers to it.
    if (!exists(journalPath)) removePath(j.backup);
    if (!writeFileAtomically(j.temp + kNewManifestName, plan.manifestText))
      return "cannot write " + j.temp + kNewManifestName;
    std::string folder = parentOf(journalPath);
    step();
    if (!makeFolders(folder) || !writeFileAtomically(journalPath, journalText(j)))
      return "cannot write the install journal " + journalPath;
    std::string error = forward(j);
    if (!error.empty()) {
      if (!undo(j)) return error + "; the undo failed too, the next start tries again";
      ::unlink(journalPath.c_str());
      removePath(j.backup);
      return error;
    }
    cleanUp(j, journalPath);
    return {};
  } catch (const CutShort&) {
    gStepLimit.store(-1);
    return "cut short";
  }
}

std::string recoverInstall(const std::string& journalPath) {
  if (!exists(journalPath)) return {};
  try {
    auto j = readJournal(journalPath);
    if (!j) {
      ::unlink(journalPath.c_str());
      return "install journal unreadable, removed: " + journalPath;
    }
    std::string error = forward(*j);
    if (error.empty()) {
      cleanUp(*j, journalPath);
      return "finished the interrupted install of " + j->storage;
    }
    if (!undo(*j)) return "cannot finish or undo the interrupted install of " + j->storage + " (" + error + ")";
    ::unlink(journalPath.c_str());
    removePath(j->backup);
    return "undid the interrupted install of " + j->storage + " (" + error + ")";
  } catch (const CutShort&) {
    gStepLimit.store(-1);
    return "cut short";
  }
}

std::vector<std::string> recoverInstalls(const std::string& journalFolder) {
  std::vector<std::string> lines, names;
  if (DIR* d = ::opendir(journalFolder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 8 && n.compare(n.size() - 8, 8, ".journal") == 0) names.push_back(n);
    }
    ::closedir(d);
  }
  for (const auto& n : names) {
    std::string line = recoverInstall(withSlash(journalFolder) + n);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace lk::assets
