#pragma once
// `TR`, `TR_Node` and their companions, as the translator defines them.
//
// `TR(text)` (runtime/Translate.h, the entry point every screen calls) gives the text itself
// while the language is "cn", else its stored translation, or the text itself when the
// dictionary has none or only "". `TR_` is the same function under its second name. Loading
// the translator installs `translateText` and `translateNode` behind the entry points.
//
// `TR_Node(node)` translates a tree, children first: every button and text label whose name
// contains "_lang" gets the translation of its source text, recorded on the node at its first
// translation ("__origin_text"), so translating again after a language change starts from
// the source, never from an earlier translation. A translation that grew too wide is fitted,
// and every fitting starts again from the node as the layout gave it: the title's font size
// and horizontal scale of a button, the horizontal scale of a label, all recorded at the
// first translation. So a text that fits is drawn at full size, whatever was shown before.
// - button (B its width, W the title's measured width at the recorded font size, without
//   its horizontal scale, F that size, "__origin_font_size"): when W > 1.5 B the font size
//   becomes floor(F / (W / 1.2 B)), once, and W is measured again; then, when W > 0.9 B, the
//   title's horizontal scale becomes 0.9 B / W. Otherwise the title keeps the recorded font
//   size and scale ("__origin_title_scale_x").
// - text label that sizes itself to its text (W0 its width at the first translation,
//   "__origin_text_width", W its width with the new text): when W > 1.5 W0 its horizontal
//   scale becomes 1.2 W0 / W; otherwise it keeps the recorded scale ("__origin_scale_x").
//   A label of fixed size is not fitted. A layout sets the width a label records by a
//   `size`: the loader applies it after the text, so it is the width recorded at the first
//   translation. Since a label is drawn at most 1.5 W0 wide (unsqueezed up to there, 1.2 W0
//   beyond), the shipped layouts record two thirds of the room each label's text may take.
// Nodes of other kinds are left as they are, whatever their names.
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Node.h"
#include "runtime/Translate.h"

namespace lk::engine {
class Button;
}

namespace lk {

inline constexpr const char* kOriginText = "__origin_text";
inline constexpr const char* kOriginFontSize = "__origin_font_size";
inline constexpr const char* kOriginTextWidth = "__origin_text_width";
inline constexpr const char* kOriginTitleScaleX = "__origin_title_scale_x";
inline constexpr const char* kOriginScaleX = "__origin_scale_x";

std::string translateText(std::string_view text);
void translateNode(const std::shared_ptr<engine::Node>& node);

inline std::string TR_(std::string_view text) { return TR(text); }

// The button fitting on its own: F and the title's scale are the recorded ones, or the
// title's current ones when the button has none recorded.
void AdaptButton(const std::shared_ptr<engine::Button>& button);

}  // namespace lk
