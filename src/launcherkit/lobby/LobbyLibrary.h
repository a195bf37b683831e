#pragma once
// One opened lobby package library (see LobbyInterface.h).
//
// A tree that holds neither a `project.manifest` nor the library is not installed yet: opening
// gives nothing with the log line "lobby package <name> is not installed yet". Otherwise
// opening checks, in this order, and refuses at the first failure with the log line
// "lobby package <name> refused: <why>", loading nothing:
//   1. the packaging configuration names a `HotUpdatePublicKey`;
//   2. the tree's `project.manifest` carries a tree signature that verifies under that key
//      (TreeSignature.h): unsigned, signed with another key or edited after signing fails;
//   3. the signed list names `lib/lib<name>.so` and the library's bytes have that MD5;
//   4. those very bytes, copied to a private file of a name never used before, open with
//      dlopen (the copy is removed at once; the name keeps an older, still open version of
//      the same package apart from the new one);
//   5. the library's interface version is the launcher's, read before anything of it is
//      called;
//   6. the entry function runs and registers the package's modules.
// The checks run at every opening, not only when the tree was downloaded.
//
// The object is the library's host (`LobbyPackageHost`); destroying it forgets the
// package's loaders and closes the library.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "launcherkit/lobby/LobbyInterface.h"

namespace lk {

class LobbyLibrary final : public LobbyPackageHost,
                           public std::enable_shared_from_this<LobbyLibrary> {
 public:
  // The library's place inside a package tree.
  static std::string libraryPathIn(const std::string& package);
  // The tree of a package: the writable area's `download/src/<package>/`.
  static std::string treeOf(const std::string& package);

  // The opened library, or nothing with the reason in `refusal` (already logged).
  static std::shared_ptr<LobbyLibrary> open(const std::string& package, std::string* refusal);
  // Libraries open right now (all packages).
  static int openCount();

  ~LobbyLibrary();
  LobbyLibrary(const LobbyLibrary&) = delete;
  LobbyLibrary& operator=(const LobbyLibrary&) = delete;

  const std::string& packageName() const override { return package_; }
  const std::string& treePath() const override { return tree_; }
  void provideModule(const std::string& name, ModuleCache::Loader loader) override;
  std::shared_ptr<void> hold(std::shared_ptr<void> value) override;

  // The package's loader of a module, if it provided one.
  std::optional<ModuleCache::Loader> loaderFor(const std::string& name) const;
  const std::string& md5() const { return md5_; }

 private:
  LobbyLibrary(std::string package, std::string tree, std::string md5, void* handle);

  std::string package_, tree_, md5_;
  void* handle_ = nullptr;
  std::map<std::string, ModuleCache::Loader> loaders_;
};

}  // namespace lk
