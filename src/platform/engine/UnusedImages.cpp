/*
 * Drops every cached texture and sprite sheet that no node of the running scene shows. It first
 * walks the whole node tree to collect the images in use, then goes through both caches and
 * removes the rest. The collecting must be complete before the first removal, and with no running
 * scene nothing counts as used, so both caches are emptied.
 */
#include "platform/engine/UnusedImages.h"

#include <set>

#include "platform/engine/Director.h"
#include "platform/engine/ResourceFiles.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/CheckBox.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/LoadingBar.h"

namespace lk::engine {

namespace {

struct InUse {
  std::set<std::string> textures;  // full paths
  std::set<std::string> sheets;
  // Textures are compared by the full path the cache uses as its key, so a file name is resolved
  // first; a plist resource instead keeps its whole sheet.
  void add(const ResourceData& r) {
    if (r.file.empty()) return;
    if (r.type == static_cast<int>(TextureResType::Plist)) {
      if (!r.plist.empty()) sheets.insert(r.plist);
    } else if (auto full = resourceFullPath(r.file); !full.empty()) {
      textures.insert(full);
    }
  }
};

void collect(const Node::Ptr& node, InUse& use) {
  if (auto b = std::dynamic_pointer_cast<Button>(node)) {
    use.add(b->getNormalFile());
    use.add(b->getPressedFile());
    use.add(b->getDisabledFile());
  } else if (auto i = std::dynamic_pointer_cast<ImageView>(node)) {
    use.add(i->getRenderFile());
  } else if (auto c = std::dynamic_pointer_cast<CheckBox>(node)) {
    use.add(c->getBackFile());
    use.add(c->getCrossFile());
  } else if (auto l = std::dynamic_pointer_cast<LoadingBar>(node)) {
    use.add(l->getRenderFile());
  }
  // Stands outside the chain above, so a node already matched there still has its background
  // counted.
  if (auto p = std::dynamic_pointer_cast<Layout>(node)) use.add(p->getBackGroundImageFile());
  // Visibility is not considered, so the images of hidden nodes are kept too.
  for (const auto& child : node->getChildren()) collect(child, use);
}

}  // namespace

int removeUnusedImages(Director& director) {
  InUse use;
  if (auto scene = director.getRunningScene()) collect(scene, use);
  int removed = 0;
  // loadedPaths() returns a copy, so removing textures does not disturb the loop.
  for (const auto& path : director.getTextureCache().loadedPaths()) {
    if (use.textures.count(path)) continue;
    director.getTextureCache().removeTexture(path);
    ++removed;
  }
  for (const auto& sheet : director.getSpriteFrameCache().sheets()) {
    if (use.sheets.count(sheet)) continue;
    director.getSpriteFrameCache().removeSpriteFramesFromFile(sheet);
    // A sheet counts once however many frames it holds: two textures and a sheet of 30 frames make
    // 3.
    ++removed;
  }
  return removed;
}

}  // namespace lk::engine
