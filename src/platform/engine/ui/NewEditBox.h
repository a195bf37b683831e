#pragma once
// An edit box that draws its own placeholder with a text label of its own.
//
// The label (light grey, left-aligned, vertically centred) shows the placeholder while the
// box is empty and nothing while it holds text; it is refreshed on every edit event and on
// `setText`, while `setPlaceHolder` shows the placeholder at once whatever the box holds. The
// user's edit handler, set with `onEvent` or the usual handler registration, runs after the
// label is refreshed. The label is placed over the box when the box enters the stage, and
// only then.
#include <memory>
#include <string>

#include "platform/engine/ui/EditBox.h"
#include "platform/engine/ui/Text.h"

namespace lk::engine {

class NewEditBox : public EditBox {
 public:
  static std::shared_ptr<NewEditBox> create();
  std::string kind() const override { return "NewEditBox"; }
  std::string describe() const override;

  void setText(const std::string& text) override;
  void setString(const std::string& text) { setText(text); }
  const std::string& getString() const { return getText(); }
  void setPlaceHolder(const std::string& text) override;
  const std::string& getPlaceHolderText() const { return placeHolder_; }
  void setPlaceholderFontSize(double size) override;
  void setPlaceholderFontName(const std::string& font) override;
  void setPlaceholderColor(Color3B c);
  void onEvent(Handler h) { onHandler_ = std::move(h); }
  void registerEditHandler(Handler h) override { onHandler_ = std::move(h); }
  const std::shared_ptr<Text>& getLabel() const { return label_; }

  void onEnter() override;

 private:
  void installOwnHandler();
  void showPlaceholderIfEmpty();
  std::shared_ptr<Text> label_;
  std::string placeHolder_;
  Handler onHandler_;
};

}  // namespace lk::engine
