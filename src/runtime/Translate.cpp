#include "runtime/Translate.h"

namespace lk {

namespace {
Translator& translator() {
  static Translator t;
  return t;
}
NodeTranslator& nodeTranslator() {
  static NodeTranslator t;
  return t;
}
}  // namespace

std::string TR(std::string_view text) {
  if (!translator()) return std::string(text);
  Translator t = translator();  // the translator may replace itself
  return t(text);
}

void TR_Node(const std::shared_ptr<engine::Node>& node) {
  if (!node || !nodeTranslator()) return;
  NodeTranslator t = nodeTranslator();
  t(node);
}

void setTranslator(Translator fn) { translator() = std::move(fn); }
void setNodeTranslator(NodeTranslator fn) { nodeTranslator() = std::move(fn); }

}  // namespace lk
