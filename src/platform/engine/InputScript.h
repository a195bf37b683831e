#pragma once
// An input script: what a person does on the screen, written down, played into the running
// scene frame by frame from the host loop's input phase (the headless host's `--input FILE`).
//
// One command a line; blank lines and lines starting with "#" are skipped:
//   tap PATH              press on the node in one frame, release in the next
//   type PATH TEXT        tap the edit box, type TEXT (the rest of the line; inner spaces
//                         are kept, blanks at its end are not), finish editing
//   wait N                let N frames pass
//   wait Ts               let T seconds pass, counted in frames at 60 per second ("wait 1.5s")
//   until PATH [T]        wait until a visible node stands at PATH, at most T seconds
//                         (default 10)
// PATH names nodes from the running scene by "/"-separated names, each looked up among the
// descendants of the one before (the first match, depth-first), e.g. "popup/_lang_btn_login".
// A touch lands at the centre of the node, on whatever lies top-most there, as a finger's
// would.
//
// A command that cannot be carried out (no such node, not an edit box, a wait that ran out)
// stops the script with its line number and reason in `failure()`. Typed text is never
// printed: the trace line of a `type` gives only the number of characters. Words and paths
// of the script reach the error and trace lines in their `loggableText` form, so a script's
// control bytes cannot steer the terminal that shows them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Node.h"

namespace lk::engine {

class InputScript {
 public:
  struct Command {
    enum class Op { Tap, Type, WaitFrames, Until } op;
    std::string path;
    std::string text;
    long frames = 0;  // WaitFrames; the limit of Until
    int line = 0;
  };

  // Reads a script; nothing, with the reason in `error`, when a line is not a command.
  static std::optional<InputScript> parse(const std::string& text, std::string* error);
  // The same from a file; nothing, with the reason, when the file is not a readable regular
  // file (missing, a folder, a device).
  static std::optional<InputScript> load(const std::string& file, std::string* error);

  // One frame's worth of the script; call it from the input phase.
  void step();
  bool done() const { return pc_ >= commands_.size() || failed_; }
  const std::string& failure() const { return failure_; }
  // A line for each command begun ("input: tap popup/btn_close").
  void setTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
  const std::vector<Command>& commands() const { return commands_; }

 private:
  void fail(const Command& c, const std::string& why);
  void begin(const Command& c);
  std::vector<Command> commands_;
  size_t pc_ = 0;
  int phase_ = 0;  // within a command: 0 not begun, then per command
  long left_ = 0;
  int touchId_ = 0;
  Vec2 point_;
  std::weak_ptr<Node> target_;
  bool failed_ = false;
  std::string failure_;
  std::function<void(const std::string&)> trace_;
};

// The node at `path` in the running scene, or nothing.
Node::Ptr findScenePath(const std::string& path);

}  // namespace lk::engine
