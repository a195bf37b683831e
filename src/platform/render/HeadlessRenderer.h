#pragma once
// The headless renderer: it draws nothing, and shows the running scene as an indented tree,
// one node a line: its kind, its name in quotes, then what it shows (texts, bar percentages,
// images, check marks, animations), e.g.
//
//   Scene
//     LoadingLayer "Download"
//       ImageView "bg" image=bootstrap/res/loading/bg.png
//       Layout "panel"
//         LoadingBar "loading_bar" 45%
//         Text "percent" "45%"
//
// A hidden node is shown with " [hidden]" and without its subtree (unless asked for). The
// demo, the logs and the tests read it.
#include <functional>
#include <memory>
#include <string>

#include "platform/HostLoop.h"
#include "platform/engine/Node.h"

namespace lk::render {

struct DumpOptions {
  bool showHidden = false;    // also the subtrees of hidden nodes
  bool showGeometry = false;  // position, size and scale of every node
};

std::string dumpTree(const engine::Node& node, const DumpOptions& options = {});
// The running scene's tree, or "" when no scene runs.
std::string dumpRunningScene(const DumpOptions& options = {});

class HeadlessRenderer {
 public:
  using Sink = std::function<void(const std::string& dump)>;
  enum class When { EveryFrame, OnChange };

  HeadlessRenderer(Sink sink, When when, DumpOptions options = {});
  // Makes a renderer and adds it to the loop's render phase; the loop keeps it.
  static std::shared_ptr<HeadlessRenderer> install(HostLoop& loop, Sink sink,
                                                   When when = When::OnChange,
                                                   DumpOptions options = {});
  // One render phase: dumps the running scene and gives it to the sink (every frame, or only
  // when it differs from the last one given).
  void frame();
  const std::string& last() const { return last_; }

 private:
  Sink sink_;
  When when_;
  DumpOptions options_;
  std::string last_;
  bool first_ = true;
};

}  // namespace lk::render
