#pragma once
// `getTexturesPath` of every node: the record of a widget's images, so they can be loaded
// again after a language change.
//
// For a button the record holds its normal, pressed and disabled images, for an image view
// its one image, each as the widget's resource record (kind, file as given or "", sheet);
// `type` is the widget's kind ("Button", "ImageView"). For any other node it logs
// "ERROR: getTexturesPath type useless" and the stack trace and gives nothing.
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Node.h"
#include "platform/engine/ui/Widget.h"

namespace lk::engine {

struct TextureRecord {
  std::vector<ResourceData> items;
  std::string type;
};

std::optional<TextureRecord> getTexturesPath(const Node::Ptr& node);

}  // namespace lk::engine
