#pragma once
// The translator's entry points, as every screen calls them.
//
// `TR(text)` gives the text in the current language; `TR_Node(node)` translates the texts of
// a node tree that are marked for translation. Until the translator installs itself (with
// `setTranslator` and `setNodeTranslator`), `TR` returns the text unchanged and `TR_Node`
// leaves the tree as it is, so screens can be built and tested without it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lk::engine {
class Node;
}

namespace lk {

using Translator = std::function<std::string(std::string_view text)>;
using NodeTranslator = std::function<void(const std::shared_ptr<engine::Node>& node)>;

std::string TR(std::string_view text);
void TR_Node(const std::shared_ptr<engine::Node>& node);

// An empty function removes the translator again.
void setTranslator(Translator fn);
void setNodeTranslator(NodeTranslator fn);

}  // namespace lk
