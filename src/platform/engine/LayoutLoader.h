#pragma once
// The layout loader: builds a node tree from a layout file.
//
// Layout files keep the names the launcher gives them (".csb"), but hold the project's own
// JSON layout document (docs/layout.md): a root node with kinds, names, sizes, positions,
// images, texts and children. Files are found through the search paths.
//
// The loader guards every creation: a file that does not exist gives the log line
// "LayoutLoader:createNode file not found:" followed by the path, and nothing; a file that
// does not parse or describes something the engine does not know gives
// "LayoutLoader:createNode cannot read <path>: <reason>", and nothing. No half tree is
// returned.
#include <memory>
#include <string>

#include "platform/engine/Node.h"

namespace lk::engine {

class LayoutLoader {
 public:
  // The tree of the layout file, or nullptr (logged).
  static Node::Ptr createNode(const std::string& path);
  // Fills `target` from the layout file: the root's properties and children are applied to
  // it (the root's kind is not: the target keeps its class). Screen classes use this to be
  // their layout. Returns false (logged) when the file is missing or unreadable; the target
  // is then left unchanged.
  static bool loadInto(const Node::Ptr& target, const std::string& path);
  // The tree of a layout document given as text; nullptr with the reason in `error`.
  static Node::Ptr parse(const std::string& text, std::string* error);
};

}  // namespace lk::engine
