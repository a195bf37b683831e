/*
 * Finds a node's widget type by trying casts in turn and copies its image records into a value
 * that no longer depends on the widget.
 */
#include "platform/engine/ui/TextureRecord.h"

#include "platform/engine/EngineHooks.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/ImageView.h"

namespace lk::engine {

std::optional<TextureRecord> getTexturesPath(const Node::Ptr& node) {
  // A null node fails both casts too and ends at the log line.
  if (auto b = std::dynamic_pointer_cast<Button>(node))
    return TextureRecord{{b->getNormalFile(), b->getPressedFile(), b->getDisabledFile()},
                         b->kind()};
  if (auto v = std::dynamic_pointer_cast<ImageView>(node))
    return TextureRecord{{v->getRenderFile()}, v->kind()};
  logWithTrace("ERROR: getTexturesPath type useless");
  return std::nullopt;
}

}  // namespace lk::engine
