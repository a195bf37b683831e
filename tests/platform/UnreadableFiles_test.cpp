// Files the loaders cannot use are reported once, with their full path, where each loader
// fails: the layout loader (not JSON, not found by a full path, not readable), the texture
// cache (no image at load, pixels that do not decode at the first draw), the sound mixer (no
// sound) and the catalogue loader (garbled). A file that reads is never reported, and a name
// the search paths do not find names no file.
#include "platform/fs/UnreadableFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "catalog/CatalogueLoader.h"
#include "platform/Host.h"
#include "platform/audio/MixerAudio.h"
#include "platform/engine/Director.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/fs/FileUtils.h"
#include "support/LoopTest.h"
#include "support/Pictures.h"
#include "support/ReadFile.h"
#include "support/TempResources.h"

namespace lk {
namespace {

std::vector<std::string> gReported;

class UnreadableFilesTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    gReported.clear();
    setUnreadableFileListener([](const std::string& path) { gReported.push_back(path); });
  }
  void TearDown() override {
    gReported.clear();
    LoopTest::TearDown();  // takes the listener away
  }
  engine::TextureCache& textures() { return host().director.getTextureCache(); }
  test::TempResources res;
};

const char* kLayout = R"({"layout": 1, "root": {"kind": "Layer", "name": "L"}})";

TEST_F(UnreadableFilesTest, EachLoaderReportsTheFileItCannotUseOnceWithItsFullPath) {
  const std::string good = res.write("ui/good.csb", kLayout);
  const std::string png = res.write("img/a.png", "");
  ASSERT_TRUE(test::writeSolidPng(png, 64, 64, {1, 2, 3, 255}));
  const std::string catalogue =
      res.write("m/cat.cat", test::readFile(std::string(LK_ASSETS_DIR) +
                                            "/src/launcherkit/src/base/slot_com.cat"));
  const std::string full = test::readFile(png);
  struct Case {
    const char* what;
    std::function<std::string()> damage;  // gives the path expected, "" for none
    std::function<void()> use;
  };
  auto layout = [](const std::string& name) {
    return [name] { (void)engine::LayoutLoader::createNode(name); };
  };
  auto image = [this](const std::string& name) {
    return [this, name] {
      const std::string path = textures().addImage(name);
      (void)textures().image(path);  // what a renderer asks for at its first draw
    };
  };
  auto prepare = [](const std::string& module) {
    return [module] {
      CatalogueLoader loader(std::make_shared<TypeRegistry>(), CatalogueFiles());
      (void)loader.Prepare({module});
    };
  };
  const std::vector<Case> cases = {
      {"a layout that reads", [&] { return std::string(); }, layout("ui/good.csb")},
      {"a layout that is not JSON", [&] { return res.write("ui/bad.csb", "\x01\x02{"); },
       layout("ui/bad.csb")},
      {"a layout deleted, named by its full path",
       [&] {
         res.remove("ui/good.csb");
         return good;
       },
       layout(good)},
      {"a layout name that no search path holds", [&] { return std::string(); },
       layout("ui/nowhere.csb")},
      {"an image that reads", [&] { return std::string(); }, image("img/a.png")},
      {"an image that is no image", [&] { return res.write("img/b.png", "no image"); },
       image("img/b.png")},
      {"a PNG cut after its header", [&] { return res.write("img/c.png", full.substr(0, 100)); },
       image("img/c.png")},
      {"a catalogue that reads", [&] { return std::string(); }, prepare("m.cat")},
      {"a garbled catalogue",
       [&] { return res.write("m/bad.cat", test::readFile(catalogue) + "\x01 garbled\n"); },
       prepare("m.bad")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gReported.clear();
    const std::string expected = c.damage();
    c.use();
    c.use();  // a second use of the same texture decodes nothing again
    if (expected.empty()) {
      EXPECT_TRUE(gReported.empty()) << gReported.front();
    } else {
      ASSERT_FALSE(gReported.empty());
      EXPECT_EQ(gReported.front(), expected);
      for (const auto& r : gReported) EXPECT_EQ(r, expected);
    }
  }
}

TEST_F(UnreadableFilesTest, ASoundTheMixerCannotLoadIsReportedOnce) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string error;
  auto mixer = audio::MixerAudio::open(&error);
  ASSERT_TRUE(mixer) << error;
  auto& audio = host().director.getAudioEngine();
  audio.setBackend(mixer);
  test::TempResources::addAssetsSearchPath();
  const std::string broken = res.write("sound/broken.mp3", "not a sound");
  audio.play2d("sound/click.mp3");
  EXPECT_TRUE(gReported.empty()) << "a shipped sound loads";
  audio.play2d("sound/broken.mp3");
  audio.play2d("sound/broken.mp3");
  EXPECT_EQ(gReported, std::vector<std::string>{broken});
  audio.setBackend(nullptr);
  mixer.reset();
  unsetenv("SDL_AUDIODRIVER");
}

TEST_F(UnreadableFilesTest, WithoutAListenerNothingIsReportedAndAPathThatIsNotAbsoluteNever) {
  reportUnreadableFile("relative/file.csb");
  EXPECT_TRUE(gReported.empty());
  setUnreadableFileListener(nullptr);
  reportUnreadableFile("/abs/file.csb");
  EXPECT_TRUE(gReported.empty());
}

}  // namespace
}  // namespace lk
