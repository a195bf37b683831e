// Input scripts: the command forms, and playing taps, typed text and waits into a scene from
// the input phase, frame by frame.
#include "platform/engine/InputScript.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/EditBox.h"
#include "support/LoopTest.h"

namespace lk::engine {
namespace {

// Puts a button and an edit box under a named panel in a running scene, then lets a script drive
// them through the loop's input phase. Scripts reach them by path, as panel/btn_ok, or by bare
// name, as btn_ok. `clicks` counts the taps that arrive at the button.
class InputScriptTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    scene = Scene::create();
    host().director.runWithScene(scene);
    auto panel = Node::create();
    panel->setName("panel");
    scene->addChild(panel);
    button = Button::create();
    button->setName("btn_ok");
    button->setContentSize({200, 80});
    // The button and the box are 400 units apart, more than either is wide, so a tap meant for one
    // cannot land on the other.
    button->setPosition(300, 300);
    button->addClickEventListener([this](const Node::Ptr&) { ++clicks; });
    panel->addChild(button);
    box = EditBox::create({300, 60});
    box->setName("name");
    box->setPosition(700, 300);
    panel->addChild(box);
  }
  void TearDown() override {
    // The input callback refers to a script that was local to the test body and is already gone,
    // so it is removed before anything else can run a frame.
    host().loop.setInput({});
    scene.reset();
    LoopTest::TearDown();
  }
  // Plays the script from the input phase; the number of frames it took.
  int play(InputScript& s, int maxFrames = 2000) {
    // Holds the script by reference: `s` has to outlive every frame run until the callback is
    // replaced or cleared.
    host().loop.setInput([&s] { s.step(); });
    int n = 0;
    // The bound keeps a script that never finishes from hanging the test. The caller then sees
    // maxFrames as the result.
    while (!s.done() && n < maxFrames) {
      runFrames(1);
      ++n;
    }
    return n;
  }
  std::shared_ptr<Scene> scene;
  std::shared_ptr<Button> button;
  std::shared_ptr<EditBox> box;
  int clicks = 0;
};

TEST(InputScriptParse, CommandsAndTheirFaults) {
  struct Case {
    const char* text;
    bool ok;
    const char* error;
  };
  // A plain number after wait is a count of frames and must be whole and not negative, so 2.5 is
  // refused while 1.5s is fine. Line numbers count from 1.
  const Case cases[] = {
      {"# a comment\n\ntap panel/btn_ok\n", true, ""},
      {"type panel/name my account name  \n", true, ""},
      {"wait 30\nwait 1.5s\nuntil panel/btn_ok\nuntil panel/btn_ok 2\n", true, ""},
      {"tap\n", false, "line 1: tap needs a node path"},
      {"tap a b\n", false, "line 1: tap takes a node path only"},
      {"wait\n", false, "line 1: wait takes"},
      {"wait 2.5\n", false, "line 1: wait takes"},
      {"wait -3\n", false, "line 1: wait takes"},
      {"tap x\nklick y\n", false, "line 2: unknown command \"klick\""},
      {"until x soon\n", false, "line 1: until takes"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto s = InputScript::parse(c.text, &error);
    EXPECT_EQ(s.has_value(), c.ok) << c.text;
    if (!c.ok) {
      // rfind with position 0 matches only at the start, so the table can give just the beginning
      // of a long message.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
  // The error pointer may be null. Trailing blanks are cut from the typed text while those between
  // words stay, and 1.5 seconds become 90 frames at 60 per second.
  auto s = InputScript::parse("type panel/name my account name  \nwait 1.5s\n", nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->commands()[0].text, "my account name");
  EXPECT_EQ(s->commands()[1].frames, 90);
}

// Only a readable regular file is a script: a folder reads as an empty stream, and would
// play nothing. Control bytes of a script reach its error messages escaped, never raw.
TEST(InputScriptLoad, OnlyRegularFilesAndErrorsCarryNoRawControlBytes) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "lk-input-XXXXXX").string();
  // mkdtemp writes the real name over the XXXXXX in place. It therefore needs a writable buffer,
  // and `dir` can be built only afterwards.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  // The stream is a temporary, closed at the end of the statement, so the content is on disk
  // before the script is loaded.
  std::ofstream(dir / "good.txt") << "tap panel/btn_ok\nwait 2\n";
  std::ofstream(dir / "escape.txt") << "tap x\nklick\x1b[2J\x07 y\n";
  // Lines end in CR LF here. The expected message shows \x7f and no \x0d, so the carriage return
  // counts as part of the line end and not of the command.
  std::ofstream(dir / "cr.txt") << "tap x\r\n\x7f\r\n";
  fs::create_directories(dir / "folder.txt");
  struct Case {
    fs::path file;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {dir / "good.txt", true, ""},
      {dir / "folder.txt", false, "a folder, not an input script"},
      {dir, false, "a folder, not an input script"},
      {"/dev/null", false, "not a regular file"},
      {dir / "missing.txt", false, "no such file"},
      {dir / "escape.txt", false,
       "line 2: unknown command \"klick\\x1b[2J\\x07\" (tap, type, wait, until)"},
      {dir / "cr.txt", false, "line 2: unknown command \"\\x7f\" (tap, type, wait, until)"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto s = InputScript::load(c.file.string(), &error);
    EXPECT_EQ(s.has_value(), c.ok) << c.file;
    // The whole message is compared, and a successful load has to leave it empty.
    EXPECT_EQ(error, c.error) << c.file;
    if (s) {
      EXPECT_EQ(s->commands().size(), 2u);
    }
  }
  fs::remove_all(dir);
}

TEST_F(InputScriptTest, TapsTypesAndWaitsInFrames) {
  std::vector<std::string> trace;
  auto s = InputScript::parse(
      "tap panel/btn_ok\nwait 10\ntype name Secret Pw 1\nwait 0.5s\ntap btn_ok\n", nullptr);
  ASSERT_TRUE(s);
  s->setTrace([&](const std::string& l) { trace.push_back(l); });
  const int frames = play(*s);
  EXPECT_TRUE(s->failure().empty()) << s->failure();
  // One tap used the full path and the other the bare name, and both reached the same button.
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(box->getText(), "Secret Pw 1");
  // Typing ends the edit as well, so the box does not keep the input for the commands after it.
  EXPECT_FALSE(box->isEditing());
  // 2 for the tap, 11 for "wait 10", 3 for the typing, 31 for half a second, 2 for the tap.
  EXPECT_EQ(frames, 2 + 11 + 3 + 31 + 2);
  // What is typed may be private, so the trace must not repeat it.
  for (const auto& l : trace) EXPECT_EQ(l.find("Secret"), std::string::npos) << l;
}

TEST_F(InputScriptTest, UntilWaitsForANodeToAppearOrRunsOut) {
  auto s = InputScript::parse("until later 1\ntap later\n", nullptr);
  ASSERT_TRUE(s);
  // Set by hand because the script has to run for a while before its node exists. The script is
  // still waiting after 20 frames, so the bare 1 in "until later 1" does not mean one frame.
  host().loop.setInput([&] { s->step(); });
  runFrames(20);
  EXPECT_FALSE(s->done());
  auto later = Button::create();
  later->setName("later");
  later->setContentSize({50, 50});
  later->setPosition(100, 600);
  int laterClicks = 0;
  later->addClickEventListener([&](const Node::Ptr&) { ++laterClicks; });
  scene->addChild(later);
  // Goes on with the same script from where it stands; play only replaces the input callback.
  play(*s);
  EXPECT_TRUE(s->failure().empty()) << s->failure();
  EXPECT_EQ(laterClicks, 1);

  auto never = InputScript::parse("until nowhere 0.5s\ntap btn_ok\n", nullptr);
  ASSERT_TRUE(never);
  play(*never);
  EXPECT_EQ(never->failure(), "input line 1: no visible node at nowhere in time");
  // The tap after the failed until was never played.
  EXPECT_EQ(clicks, 0);
}

TEST_F(InputScriptTest, ACommandThatCannotBeDoneStopsTheScript) {
  struct Case {
    const char* text;
    const char* failure;
  };
  // The first two scripts go on with a tap on the button. If a failure did not stop them, `clicks`
  // would no longer be 0 at the end of the test.
  const Case cases[] = {
      {"tap panel/missing\ntap btn_ok\n", "input line 1: no node at panel/missing"},
      {"type btn_ok hello\ntap btn_ok\n", "input line 1: btn_ok is not an edit box"},
      {"tap panel/\x1b[31mred\x07\n", "input line 1: no node at panel/\\x1b[31mred\\x07"},
      {"until \x1b]0;title\x07 0.1s\n",
       "input line 1: no visible node at \\x1b]0;title\\x07 in time"},
  };
  for (const auto& c : cases) {
    auto s = InputScript::parse(c.text, nullptr);
    ASSERT_TRUE(s);
    std::vector<std::string> trace;
    s->setTrace([&](const std::string& l) { trace.push_back(l); });
    play(*s);
    EXPECT_EQ(s->failure(), c.failure);
    // The line begun and the failure: neither carries a control byte of the script.
    ASSERT_EQ(trace.size(), 2u) << c.text;
    for (const auto& l : trace) EXPECT_EQ(l.find_first_of("\x1b\x07"), std::string::npos) << l;
  }
  // A box covered by something that takes the touch is not typed into.
  auto cover = Button::create();
  // As large as the whole screen and anchored at its lower left corner, so without a position it
  // covers everything. Z order 100 puts it above the panel, and it takes the touch that was meant
  // for the box.
  cover->setContentSize({1280, 720});
  cover->setAnchorPoint({0, 0});
  scene->addChild(cover, 100);
  auto s = InputScript::parse("type name hidden\n", nullptr);
  play(*s);
  EXPECT_EQ(s->failure(), "input line 1: the tap did not reach the edit box name");
  // The text must not be set behind the cover: typing depends on the tap having opened the box, as
  // it would for a user.
  EXPECT_EQ(box->getText(), "");
  EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace lk::engine
