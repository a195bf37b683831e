#pragma once
// Where a text of a screen may be drawn: inside the face it lies on, clear of everything else
// the screen draws.
//
// The face of a text is its nearest ancestor that draws one: a button without its rounded
// ends (the buttons' pictures are pills, whose ends are half circles as high as the button),
// a panel or a picture without a rim of `kRim` at each side, or, with none of these, the
// screen's root. Everything else drawn below the root (pictures, buttons, check boxes, bars,
// edit boxes, panels with a background, and texts, an empty one as the point it is anchored
// at) must lie at least `kGap` away from the text's box, except what the text lies on (its
// ancestors, and what covers the whole root: the background and the shade behind a popup)
// and what lies on the text (its own children).
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Node.h"

namespace lk::test {

inline constexpr double kRim = 12;
inline constexpr double kGap = 4;

enum class WhichNodes { Visible, All };

// What is wrong with where `text` is drawn below `root`, one line a fault (none: empty). With
// `WhichNodes::All` hidden nodes count as shown (a layout as a whole, whatever the code later
// hides), with `Visible` only what the screen shows. The text's box is its node's (its text
// as the engine measures it), or `drawn` (what a picture shows of it, in design units).
std::vector<std::string> textRoomFaults(const engine::Node::Ptr& root,
                                        const engine::Node::Ptr& text, WhichNodes which,
                                        std::optional<engine::Rect> drawn = std::nullopt);

// The path of names from `root` to `node` ("popup/Node_3/_lang_label"), for messages.
std::string pathOf(const engine::Node::Ptr& root, const engine::Node::Ptr& node);

}  // namespace lk::test
