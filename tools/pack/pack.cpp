// launcher-pack: turns a package folder into the hot-update tree of one module.
#include <cstdio>
#include <cstring>
#include <string>

#include "pack/lib/PackTree.h"

namespace {

void usage() {
  std::puts(
      "usage: launcher-pack --source DIR --out DIR --module NAME --version V --url BASE\n"
      "                     [--key KEY.pem | --new-key KEY.pem]\n"
      "\n"
      "Writes <out>/first_<module>/ (one archive of the module) and <out>/<module>/ (every\n"
      "file, named with its MD5), each with version.manifest and project.manifest.\n"
      "  --source   the package folder, laid out as the client stores it\n"
      "  --out      root of the tree the web server serves as BASE\n"
      "  --url      the URL under which --out is served (written into the manifests)\n"
      "  --key      sign each project.manifest with this Ed25519 private key (PEM)\n"
      "  --new-key  make a new key, write it there (mode 0600) and sign with it\n"
      "With a key, the public key for the packaging configuration's HotUpdatePublicKey is\n"
      "printed. The module's hot-update JSON entry is printed in any case.");
}

}  // namespace

// Runs in a fixed order: parse the options, obtain the key, pack, then print what the operator has
// to copy elsewhere. Exit status 2 means a mistake on the command line, 1 means the key or the
// packing failed, and 0 covers success and --help.
int main(int argc, char** argv) {
  lk::pack::PackOptions o;
  std::string keyPath, newKeyPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures i by reference, so taking a value also moves the loop past it. The next argument is
    // taken whatever it looks like: "--out --url" sets out to "--url".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "launcher-pack: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--source")
      o.source = value();
    else if (a == "--out")
      o.out = value();
    else if (a == "--module")
      o.module = value();
    else if (a == "--version")
      o.version = value();
    else if (a == "--url")
      o.baseUrl = value();
    else if (a == "--key")
      keyPath = value();
    else if (a == "--new-key")
      newKeyPath = value();
    else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      std::fprintf(stderr, "launcher-pack: unknown option %s\n", a.c_str());
      usage();
      return 2;
    }
  }
  // An option given as an empty string counts as missing here. The key options are not checked,
  // since packing without a signature is allowed.
  if (o.source.empty() || o.out.empty() || o.module.empty() || o.version.empty() ||
      o.baseUrl.empty()) {
    usage();
    return 2;
  }
  std::string error;
  // With both key options given, --key wins and no new key is made.
  if (!keyPath.empty()) {
    o.key = lk::assets::loadSigningKey(keyPath, &error);
  } else if (!newKeyPath.empty()) {
    o.key = lk::assets::generateSigningKey(newKeyPath, &error);
  }
  // An empty o.key is an error only if a key was asked for. Stopping before packModule keeps a
  // failed key from yielding an unsigned tree.
  if ((!keyPath.empty() || !newKeyPath.empty()) && !o.key) {
    std::fprintf(stderr, "launcher-pack: %s\n", error.c_str());
    return 1;
  }
  auto r = lk::pack::packModule(o);
  if (!r.ok) {
    std::fprintf(stderr, "launcher-pack: %s\n", r.error.c_str());
    return 1;
  }
  std::printf("packed %zu files of %s %s into %s\n", r.files, o.module.c_str(), o.version.c_str(),
              o.out.c_str());
  if (o.key) std::printf("HotUpdatePublicKey: %s\n", o.key->publicBase64.c_str());
  std::printf("hot-update JSON: %s\n", lk::pack::hotUpdateJsonFor(o).c_str());
  return 0;
}
