#pragma once
// What the two login popups share: the popup's opening (a plain node on the running scene
// holding the translated layout, the popup growing in, the shade scaled) and their edit
// boxes, which take the place and size of a placeholder node of the layout.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Node.h"
#include "platform/engine/ui/EditBox.h"

namespace lk::popup {

struct Opened {
  engine::Node::Ptr run_layer;
  engine::Node::Ptr layer;
};

// Makes run_layer, adds it to the running scene and loads `layoutFile` into it; nothing (and
// run_layer not added) when the layout cannot be loaded.
Opened open(const std::string& layoutFile);
// The popup grows from 1 percent to `Tools_Base.ScaleMin` in 0.5 s (ease back out), the
// shade is scaled by `ScaleMax`, the layout stands at the centre of the visible area.
void showIn(const engine::Node::Ptr& layer);
// Calls `action` with the button on each click (the screen kit's click handling); the action
// holds the button weakly, so a popup that is closed leaves nothing behind. Nothing for a
// missing button.
void hookButton(const engine::Node::Ptr& btn,
                std::function<void(const engine::Node::Ptr&)> action);
// An edit box at the placeholder's position with its content size, added to `parent`:
// single line, left aligned, font size 26, placeholder colour (220, 220, 220).
std::shared_ptr<engine::EditBox> editBox(const engine::Node::Ptr& placeholder,
                                         const engine::Node::Ptr& parent, const std::string& name,
                                         const std::string& placeholderText, int maxLength,
                                         bool password);

}  // namespace lk::popup
