#include "bootstrap/Translator/TR.h"

#include <cmath>
#include <vector>

#include "bootstrap/Translator/GetLang.h"
#include "bootstrap/Translator/Translator.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/Text.h"

namespace lk {

namespace {

// Every fitting starts again from the title as the layout gave it (its font size and
// horizontal scale, recorded at the first translation): a short text that follows a long one
// is drawn at full size, not with the squeeze the long one needed.
void fitButton(engine::Button& button, double originFontSize, double originScaleX) {
  auto title = button.getTitleRenderer();
  button.setTitleFontSize(originFontSize);
  title->setScaleX(originScaleX);
  const double b = button.getContentSize().width;
  // A button without a width (its layout gives it no size) has nothing to fit into; the
  // rule below would divide by it and give font size 0.
  if (!(b > 0)) return;
  double w = title->getContentSize().width;
  if (w > 1.5 * b) {
    button.setTitleFontSize(std::floor(originFontSize / (w / (1.2 * b))));
    w = title->getContentSize().width;
  }
  if (w > 0.9 * b) title->setScaleX(0.9 * b / w);
}

void fitRecorded(engine::Button& button) {
  fitButton(button, button.userValue<double>(kOriginFontSize).value_or(button.getTitleFontSize()),
            button.userValue<double>(kOriginTitleScaleX)
                .value_or(button.getTitleRenderer()->getScaleX()));
}

void translateButton(engine::Button& button) {
  if (!button.hasUserValue(kOriginText)) {
    button.setUserValue(kOriginText, button.getTitleText());
    button.setUserValue(kOriginFontSize, button.getTitleFontSize());
    button.setUserValue(kOriginTitleScaleX, button.getTitleRenderer()->getScaleX());
  }
  button.setTitleText(TR(button.userValue<std::string>(kOriginText).value_or("")));
  fitRecorded(button);
}

void translateLabel(engine::Text& label) {
  if (!label.hasUserValue(kOriginText)) {
    label.setUserValue(kOriginText, label.getString());
    label.setUserValue(kOriginTextWidth, label.getContentSize().width);
    label.setUserValue(kOriginScaleX, label.getScaleX());
  }
  label.setString(TR(label.userValue<std::string>(kOriginText).value_or("")));
  if (!label.isIgnoreContentAdaptWithSize()) return;
  // As with buttons, the fitting starts again from the label's own scale.
  label.setScaleX(label.userValue<double>(kOriginScaleX).value_or(label.getScaleX()));
  const double w0 = label.userValue<double>(kOriginTextWidth).value_or(0);
  const double w = label.getContentSize().width;
  if (w > 1.5 * w0) label.setScaleX(1.2 * w0 / w);
}

}  // namespace

std::string translateText(std::string_view text) {
  if (GetLang() == "cn") return std::string(text);
  auto t = currentTranslator();
  if (!t) return std::string(text);
  auto [found, translated] = t->translate(text);
  if (!found || translated.empty()) return std::string(text);
  return translated;
}

void translateNode(const std::shared_ptr<engine::Node>& node) {
  if (!node) return;
  // A copy of the child list: nothing here changes the tree, but a tree is never walked
  // through a list it could change.
  const std::vector<engine::Node::Ptr> children = node->getChildren();
  for (const auto& child : children) translateNode(child);
  if (node->getName().find("_lang") == std::string::npos) return;
  if (auto button = std::dynamic_pointer_cast<engine::Button>(node))
    translateButton(*button);
  else if (auto label = std::dynamic_pointer_cast<engine::Text>(node))
    translateLabel(*label);
}

void AdaptButton(const std::shared_ptr<engine::Button>& button) {
  if (button) fitRecorded(*button);
}

}  // namespace lk
