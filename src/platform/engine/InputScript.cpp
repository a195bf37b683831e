/*
 * Parses a text script into a list of commands and plays them into the running scene, one step
 * call per frame. The parser checks the form of each line and turns times into frame counts;
 * whether a node exists is found out when its command runs. step is a small state machine: pc_
 * picks the command, phase_ says how far it has got, and left_ counts its remaining frames. A
 * failed command sets failed_, after which done is true and step does nothing.
 */
#include "platform/engine/InputScript.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Report.h"
#include "platform/engine/Director.h"
#include "platform/engine/UiDriver.h"
#include "platform/engine/ui/EditBox.h"

namespace lk::engine {

namespace {

constexpr double kFramesPerSecond = 60.0;
constexpr double kDefaultUntilSecs = 10.0;

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// A count of frames from "N" or seconds from "Ts"; nothing for anything else.
std::optional<long> framesOf(const std::string& word, bool secondsOnly) {
  if (word.empty()) return std::nullopt;
  // With secondsOnly the "s" is optional: "2" and "2s" both mean 120 frames. Without it "2" means
  // two frames.
  const bool secs = secondsOnly || word.back() == 's';
  std::string num = word.back() == 's' ? word.substr(0, word.size() - 1) : word;
  char* end = nullptr;
  double v = std::strtod(num.c_str(), &end);
  // The test is written as !(v >= 0) so that NaN, which strtod accepts, is refused along with
  // negative numbers. The upper bound keeps the frame count well inside long. A lone "s" leaves
  // num empty and is refused too.
  if (num.empty() || *end != '\0' || !(v >= 0) || v > 1e7) return std::nullopt;
  if (!secs && v != std::floor(v)) return std::nullopt;
  // "1.5s" gives 90 frames.
  return secs ? std::lround(v * kFramesPerSecond) : static_cast<long>(v);
}

// With no live Director the touch is dropped.
void dispatch(TouchPhase phase, int id, Vec2 point) {
  if (auto* d = Director::current()) d->getTouchDispatcher().dispatch(phase, id, point);
}

}  // namespace

// Empty parts are skipped, so "a//b" equals "a/b" and an empty path gives the running scene
// itself. The first name that is not found ends the walk with null.
Node::Ptr findScenePath(const std::string& path) {
  auto* d = Director::current();
  Node::Ptr cur = d ? d->getRunningScene() : nullptr;
  size_t i = 0;
  while (cur && i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) cur = cur->findChild(path.substr(i, j - i));
    i = j + 1;
  }
  return cur;
}

std::optional<InputScript> InputScript::parse(const std::string& text, std::string* error) {
  InputScript script;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  auto bad = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    const size_t sp = line.find_first_of(" \t");
    const std::string word = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    // When nothing but blanks is left, find_first_not_of returns npos and the erase empties the
    // text.
    rest.erase(0, rest.find_first_not_of(" \t"));
    Command c{};
    c.line = lineNo;
    if (word == "tap" || word == "type" || word == "until") {
      const size_t sp2 = rest.find_first_of(" \t");
      c.path = rest.substr(0, sp2);
      // Just the one blank after the path is dropped, so further blanks before the text of a type
      // command are typed as well.
      std::string after = sp2 == std::string::npos ? "" : rest.substr(sp2 + 1);
      if (c.path.empty()) return bad(word + " needs a node path");
      if (word == "tap") {
        if (!trimmed(after).empty()) return bad("tap takes a node path only");
        c.op = Command::Op::Tap;
      } else if (word == "type") {
        c.op = Command::Op::Type;
        c.text = after;  // the rest of the line as typed; a line's end is not part of it
        if (!c.text.empty() && c.text.back() == '\r') c.text.pop_back();
      } else {
        c.op = Command::Op::Until;
        // Without a limit this is 600 frames; a limit that is present but malformed leaves it
        // empty and is refused below.
        auto limit = trimmed(after).empty() ? std::optional<long>(std::lround(
                                                  kDefaultUntilSecs * kFramesPerSecond))
                                            : framesOf(trimmed(after), true);
        if (!limit) return bad("until takes a node path and a number of seconds");
        c.frames = *limit;
      }
    } else if (word == "wait") {
      auto n = framesOf(trimmed(rest), false);
      if (!n) return bad("wait takes a number of frames (30) or of seconds (1.5s)");
      c.op = Command::Op::WaitFrames;
      c.frames = *n;
    } else {
      return bad("unknown command \"" + loggableText(word) + "\" (tap, type, wait, until)");
    }
    script.commands_.push_back(std::move(c));
  }
  return script;
}

std::optional<InputScript> InputScript::load(const std::string& file, std::string* error) {
  // A folder opens as a stream that reads nothing, and a device or a pipe is no script
  // either: anything but a regular file would play as an empty script, or block.
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
  };
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (!std::filesystem::exists(status)) return refuse("no such file");
  if (std::filesystem::is_directory(status)) return refuse("a folder, not an input script");
  if (!std::filesystem::is_regular_file(status)) return refuse("not a regular file");
  std::ifstream in(file, std::ios::binary);
  if (!in) return refuse("cannot read it");
  std::ostringstream os;
  os << in.rdbuf();
  return parse(os.str(), error);
}

// Setting failed_ makes done true, so the script stays at this command and later steps return at
// once.
void InputScript::fail(const Command& c, const std::string& why) {
  failed_ = true;
  failure_ = "input line " + std::to_string(c.line) + ": " + why;
  if (trace_) trace_(failure_);
}

void InputScript::begin(const Command& c) {
  if (!trace_) return;
  switch (c.op) {
    case Command::Op::Tap: trace_("input: tap " + loggableText(c.path)); break;
    case Command::Op::Type:
      trace_("input: type into " + loggableText(c.path) + " (" + std::to_string(c.text.size()) +
             " bytes)");
      break;
    case Command::Op::WaitFrames: trace_("input: wait " + std::to_string(c.frames) + " frames"); break;
    case Command::Op::Until: trace_("input: until " + loggableText(c.path)); break;
  }
}

void InputScript::step() {
  if (done()) return;
  const Command& c = commands_[pc_];
  // The following command begins in the next call of step, not in this one.
  auto next = [&] {
    ++pc_;
    phase_ = 0;
  };
  if (phase_ == 0) begin(c);
  switch (c.op) {
    case Command::Op::Tap:
    // Tap and Type share the press in the first frame and the release in the second. Type needs a
    // third frame, which checks that the tap opened the box before it enters the text.
    case Command::Op::Type: {
      if (phase_ == 0) {
        auto node = findScenePath(c.path);
        if (!node) return fail(c, "no node at " + loggableText(c.path));
        if (c.op == Command::Op::Type && !std::dynamic_pointer_cast<EditBox>(node))
          return fail(c, loggableText(c.path) + " is not an edit box");
        // Held weakly because the node may go away between frames; the last phase then fails
        // instead of using a dead box.
        target_ = node;
        // The point is kept for the release, which lands at the same place even if the node has
        // moved by then.
        point_ = UiDriver::centreOf(*node);
        dispatch(TouchPhase::Began, ++touchId_, point_);
        phase_ = 1;
      } else if (phase_ == 1) {
        dispatch(TouchPhase::Ended, touchId_, point_);
        if (c.op == Command::Op::Tap) return next();
        phase_ = 2;
      } else {
        auto box = std::dynamic_pointer_cast<EditBox>(target_.lock());
        if (!box || !box->isEditing())
          return fail(c, "the tap did not reach the edit box " + loggableText(c.path));
        box->insertText(c.text);
        box->closeKeyboard();
        next();
      }
      return;
    }
    case Command::Op::WaitFrames:
      if (phase_ == 0) {
        left_ = c.frames;
        phase_ = 1;
      }
      // For "wait 2" two calls count down and the third finds zero and moves on.
      if (left_ <= 0) return next();
      --left_;
      return;
    case Command::Op::Until: {
      if (phase_ == 0) {
        left_ = c.frames;
        phase_ = 1;
      }
      auto node = findScenePath(c.path);
      // Looked up anew in each call, since the node may appear, or be replaced, while waiting.
      // This test comes before the countdown, so a limit of 0 still gets one look.
      if (node && node->isRunning() && node->isVisibleInTree()) return next();
      if (left_-- <= 0) return fail(c, "no visible node at " + loggableText(c.path) + " in time");
      return;
    }
  }
}

}  // namespace lk::engine
