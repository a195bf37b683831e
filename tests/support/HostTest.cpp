/*
 * Prepares a host-driven test on top of LoopTest: a temporary resource folder becomes both the
 * default root and the sole search path, and the module cache starts empty. The base set-up runs
 * first because it replaces the file utilities and the host that are configured here.
 */
#include "support/HostTest.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "launcherkit/FramePump.h"
#include "platform/Host.h"
#include "platform/fs/FileUtils.h"
#include "platform/host/HostDescription.h"
#include "runtime/ModuleCache.h"

namespace lk::test {

namespace {
std::string writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}
}  // namespace

void HostTest::SetUp() {
  LoopTest::SetUp();
  std::string tmpl = (std::filesystem::temp_directory_path() / "lk-res-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl, so afterwards the string names the new folder.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  resources_ = tmpl + "/";
  std::filesystem::create_directories(resources_ + "src/");
  fileUtils().setDefaultResourceRootPath(resources_);
  fileUtils().setSearchPaths({resources_});
  modules().clear();
  mainLoopCallback(gUpdate);
}

void HostTest::TearDown() {
  // Checked before the base tear-down and while the test's modules are still cached.
  EXPECT_EQ(app().callbacks().pending(), 0u) << "host callbacks left undelivered";
  modules().clear();
  LoopTest::TearDown();
  // With an error code, a failed removal doesn't throw out of the tear-down.
  std::error_code ec;
  std::filesystem::remove_all(resources_, ec);
}

void HostTest::loadSampleHost(const std::string& name) {
  auto err =
      bridge::loadHostDescriptionFile(app(), std::string(LK_SOURCE_DIR) + "/samples/host/" + name);
  ASSERT_EQ(err, std::nullopt);
}

std::string HostTest::writeResource(const std::string& rel, const std::string& bytes) {
  return writeFile(resources_ + rel, bytes);
}

std::string HostTest::writeWritable(const std::string& rel, const std::string& bytes) {
  return writeFile(writableDir + rel, bytes);
}

}  // namespace lk::test
