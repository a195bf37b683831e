#include "support/TempResources.h"

#include <fstream>
#include <random>
#include <sstream>

#include "platform/engine/ResourceFiles.h"

namespace lk::test {

namespace fs = std::filesystem;

TempResources::TempResources(bool alsoAssets) {
  std::random_device rd;
  dir_ = fs::temp_directory_path() / ("lk-res-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir_);
  const fs::path root = dir_;
  const fs::path assets = fs::path(LK_ASSETS_DIR) / "src";
  engine::setResourceFiles({
      [root, assets, alsoAssets](const std::string& name) -> std::string {
        std::error_code ec;
        if (fs::is_regular_file(root / name, ec)) return (root / name).string();
        if (alsoAssets && fs::is_regular_file(assets / name, ec)) return (assets / name).string();
        return {};
      },
      [](const std::string& full) -> std::optional<std::string> {
        std::ifstream in(full, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream os;
        os << in.rdbuf();
        return os.str();
      },
  });
}

TempResources::~TempResources() {
  engine::setResourceFiles({});
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string TempResources::write(const std::string& name, const std::string& content) {
  fs::path p = dir_ / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

void TempResources::remove(const std::string& name) {
  std::error_code ec;
  fs::remove(dir_ / name, ec);
}

}  // namespace lk::test
