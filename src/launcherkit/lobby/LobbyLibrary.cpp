#include "launcherkit/lobby/LobbyLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "launcherkit/downloader/BuildSettings.h"
#include "launcherkit/downloader/downloader_def.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/TreeSignature.h"
#include "runtime/Env.h"
#include "runtime/Log.h"

namespace lk {

namespace {

// Larger libraries are refused before they are read.
constexpr off_t kMaxLibraryBytes = 64 * 1024 * 1024;

int gOpen = 0;
// Raised before use, so the first copy of "hall" in process 4321 is named "hall-<md5>-4321-1.so".
std::atomic<unsigned> gCopySerial{0};

void refuse(const std::string& package, const std::string& why, std::string* refusal) {
  const std::string line = "lobby package " + package + " refused: " + why;
  print(line);
  if (refusal) *refusal = line;
}

// Whether the record says the package's stored files wait for a full check: its entry is
// there and its digest flag is clear. The launcher clears it itself when it finds the tree
// damaged, and then rewrites the stored manifest (the files it no longer trusts leave it),
// which no signature covers any more; until the next update has checked every file, a tree
// that does not verify is that rewrite, not a tree of unknown origin.
bool waitsForFullCheck(const std::string& package) {
  auto record = env().get<hotfixJson>("hotfixJson");
  return record && !record->GetLocalInfosByModule(package).empty() &&
         !record->GetCheckedMd5(package);
}

// A tree whose content does not pass the checks: refused, and said so plainly while the
// launcher itself has it checked again.
void refuseContent(const std::string& package, const std::string& why, std::string* refusal) {
  if (!waitsForFullCheck(package)) return refuse(package, why, refusal);
  const std::string line = "lobby package " + package +
                           " is being checked again: the next update checks every stored file "
                           "and fetches what is damaged; it is not opened before";
  print(line);
  if (refusal) *refusal = line;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Writes the verified bytes to a new private file and gives its path.
std::optional<std::string> privateCopy(const std::string& package, const std::string& md5,
                                       const std::string& bytes) {
  const std::string dir = writableRoot() + "lobby_run/";
  if (!assets::makeFolders(dir)) return std::nullopt;
  ::chmod(dir.c_str(), 0700);
  const std::string path = dir + package + "-" + md5 + "-" + std::to_string(::getpid()) + "-" +
                           std::to_string(++gCopySerial) + ".so";
  // O_EXCL makes an existing file of that name an error instead of reusing it. Mode 0500 applies
  // to later opens; this descriptor can still write.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0500);
  if (fd < 0) return std::nullopt;
  size_t done = 0;
  // write() may take fewer bytes than asked, so each round goes on from `done`.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == bytes.size() && ::close(fd) == 0;
  if (!ok) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::string LobbyLibrary::libraryPathIn(const std::string& package) {
  return "lib/lib" + package + ".so";
}

std::string LobbyLibrary::treeOf(const std::string& package) {
  return writableRoot() + "download/src/" + package + "/";
}

int LobbyLibrary::openCount() { return gOpen; }

std::shared_ptr<LobbyLibrary> LobbyLibrary::open(const std::string& package,
                                                 std::string* refusal) {
  auto no = [&](const std::string& why) {
    refuse(package, why, refusal);
    return nullptr;
  };
  const std::string tree = treeOf(package);
  // Before the first lobby update there is nothing to refuse: a line that names a refusal
  // would read like a failed signature check.
  if (!exists(tree + "project.manifest") && !exists(tree + libraryPathIn(package))) {
    const std::string line = "lobby package " + package + " is not installed yet";
    print(line);
    if (refusal) *refusal = line;
    return nullptr;
  }
  auto key = hotUpdatePublicKey();
  if (!key) return no("no HotUpdatePublicKey in the packaging configuration");
  // What the stored files fail; no configuration or library build is at fault.
  auto damaged = [&](const std::string& why) {
    refuseContent(package, why, refusal);
    return nullptr;
  };
  auto verified = assets::verifyStoredTree(tree, package, *key);
  if (!verified.ok) return damaged(verified.error);

  const std::string rel = libraryPathIn(package);
  const assets::AssetEntry* entry = assets::findStoredAsset(verified.assets, rel);
  if (!entry) return damaged("project.manifest of " + tree + " lists no " + rel);
  struct stat st {};
  if (::stat((tree + rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return damaged("no library " + tree + rel);
  if (st.st_size > kMaxLibraryBytes) return damaged(tree + rel + " is too large");
  auto bytes = assets::readWholeFile(tree + rel);
  if (!bytes) return damaged("cannot read " + tree + rel);
  const std::string md5 = assets::md5OfBytes(*bytes);
  if (md5 != entry->md5) return damaged(tree + rel + " does not match its signed project.manifest");

  auto copy = privateCopy(package, md5, *bytes);
  if (!copy) return no("cannot stage " + tree + rel + " for loading");
  void* handle = ::dlopen(copy->c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* err = handle ? nullptr : ::dlerror();
  const std::string dlError = err ? err : "";
  ::unlink(copy->c_str());
  if (!handle) return no(tree + rel + " cannot be loaded: " + dlError);

  auto closeAnd = [&](const std::string& why) {
    ::dlclose(handle);
    return no(why);
  };
  auto* version = static_cast<const std::uint32_t*>(::dlsym(handle, kLobbyVersionSymbol));
  if (!version) return closeAnd(tree + rel + " exports no " + kLobbyVersionSymbol);
  if (*version != kLobbyInterfaceVersion)
    return closeAnd(tree + rel + " is built for interface version " + std::to_string(*version) +
                    ", the launcher's is " + std::to_string(kLobbyInterfaceVersion));
  auto entryFn = reinterpret_cast<LobbyPackageEntry>(::dlsym(handle, kLobbyEntrySymbol));
  if (!entryFn) return closeAnd(tree + rel + " exports no " + kLobbyEntrySymbol);

  std::shared_ptr<LobbyLibrary> lib(new LobbyLibrary(package, tree, md5, handle));
  try {
    entryFn(*lib);
  } catch (const std::exception& e) {
    lib.reset();  // forgets what the entry registered and closes the library
    return no(tree + rel + " failed in its entry: " + e.what());
  }
  print("lobby package " + package + " opened: " + tree + rel + " (" + md5 + ")");
  return lib;
}

LobbyLibrary::LobbyLibrary(std::string package, std::string tree, std::string md5, void* handle)
    : package_(std::move(package)), tree_(std::move(tree)), md5_(std::move(md5)), handle_(handle) {
  ++gOpen;
}

LobbyLibrary::~LobbyLibrary() {
  // The loaders are the library's code: they go before it is unmapped.
  loaders_.clear();
  ::dlclose(handle_);
  --gOpen;
  print("lobby package " + package_ + " closed");
}

void LobbyLibrary::provideModule(const std::string& name, ModuleCache::Loader loader) {
  // A second loader for the same name replaces the first.
  loaders_[name] = std::move(loader);
}

std::shared_ptr<void> LobbyLibrary::hold(std::shared_ptr<void> value) {
  // A null value still gets a deleter, so the result keeps the library open although its pointer
  // is null.
  void* raw = value.get();
  // The deleter is the launcher's code: it releases the package's value, then the library.
  return std::shared_ptr<void>(raw, [value = std::move(value), self = shared_from_this()](
                                        void*) mutable {
    value.reset();
    self.reset();
  });
}

// Gives a copy of the loader, which is still the library's code: the caller must hold the library
// until the copy is destroyed.
std::optional<ModuleCache::Loader> LobbyLibrary::loaderFor(const std::string& name) const {
  auto it = loaders_.find(name);
  if (it == loaders_.end()) return std::nullopt;
  return it->second;
}

}  // namespace lk
