/*
 * Walks the running scene's node tree into indented text and hands that text to a sink, so a scene
 * can be read without a display. Each frame() takes a fresh dump through dumpRunningScene and
 * dumpTree, which recurse over the children depth first. The dump is kept as the last one and
 * compared with the next, which decides whether the sink is called.
 */
#include "platform/render/HeadlessRenderer.h"

#include <cstdio>
#include <sstream>

#include "platform/Host.h"
#include "platform/engine/Director.h"

namespace lk::render {

namespace {

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

void dumpNode(const engine::Node& n, int depth, const DumpOptions& o, std::ostringstream& os) {
  os << std::string(static_cast<size_t>(depth) * 2, ' ') << n.kind();
  if (!n.getName().empty()) os << " \"" << n.getName() << "\"";
  const std::string what = n.describe();
  if (!what.empty()) os << ' ' << what;
  if (o.showGeometry) {
    os << " @(" << number(n.getPositionX()) << "," << number(n.getPositionY()) << ") size("
       << number(n.getContentSize().width) << "," << number(n.getContentSize().height) << ")";
    if (n.getScaleX() != 1 || n.getScaleY() != 1)
      os << " scale(" << number(n.getScaleX()) << "," << number(n.getScaleY()) << ")";
  }
  if (!n.isVisible()) os << " [hidden]";
  os << '\n';
  // The node's own line is already written here, so only its children are left out.
  if (!n.isVisible() && !o.showHidden) return;
  for (const auto& c : n.getChildren()) dumpNode(*c, depth + 1, o, os);
}

}  // namespace

std::string dumpTree(const engine::Node& node, const DumpOptions& options) {
  std::ostringstream os;
  dumpNode(node, 0, options, os);
  return os.str();
}

std::string dumpRunningScene(const DumpOptions& options) {
  auto* d = engine::Director::current();
  auto scene = d ? d->getRunningScene() : nullptr;
  return scene ? dumpTree(*scene, options) : std::string();
}

HeadlessRenderer::HeadlessRenderer(Sink sink, When when, DumpOptions options)
    : sink_(std::move(sink)), when_(when), options_(options) {}

std::shared_ptr<HeadlessRenderer> HeadlessRenderer::install(HostLoop& loop, Sink sink, When when,
                                                            DumpOptions options) {
  auto r = std::make_shared<HeadlessRenderer>(std::move(sink), when, options);
  // The callback holds a shared_ptr, so the renderer lives as long as the loop keeps the callback.
  loop.addRenderer([r] { r->frame(); });
  return r;
}

void HeadlessRenderer::frame() {
  std::string now = dumpRunningScene(options_);
  // first_ makes the first dump count as a change even when it is empty and so equals the initial
  // last_.
  const bool changed = first_ || now != last_;
  first_ = false;
  last_ = std::move(now);
  if (sink_ && (changed || when_ == When::EveryFrame)) sink_(last_);
}

}  // namespace lk::render
