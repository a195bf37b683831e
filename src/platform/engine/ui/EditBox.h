#pragma once
// The edit box: a one-line text input with a placeholder.
//
// A tap that ends on the box starts editing ("began"); while editing, typed text replaces the
// box's text, cut to the maximum length in characters ("changed"); finishing sends "ended"
// and then "return". The handler registered with `registerEditHandler` receives each event
// name with the box. Headless, the test driver types (UiDriver).
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/ui/Widget.h"

namespace lk::engine {

class EditBox : public Widget {
 public:
  enum class InputMode { Any, EmailAddress, Numeric, PhoneNumber, Url, Decimal, SingleLine };
  enum class InputFlag { Password, Sensitive, InitialCapsWord, InitialCapsSentence, AllCaps, None };
  using Handler = std::function<void(const std::string& event, const Node::Ptr& sender)>;

  static std::shared_ptr<EditBox> create(Size size, const std::string& background = "");
  std::string kind() const override { return "EditBox"; }
  std::string describe() const override;

  virtual void setText(const std::string& text) { text_ = text; }
  const std::string& getText() const { return text_; }
  virtual void setPlaceHolder(const std::string& text) { placeholder_ = text; }
  const std::string& getPlaceHolder() const { return placeholder_; }
  void setPlaceholderFontColor(Color3B c) { placeholderColor_ = c; }
  Color3B getPlaceholderFontColor() const { return placeholderColor_; }
  virtual void setPlaceholderFontSize(double s) { placeholderFontSize_ = s; }
  double getPlaceholderFontSize() const { return placeholderFontSize_; }
  virtual void setPlaceholderFontName(const std::string& f) { placeholderFont_ = f; }
  void setFontSize(double s) { fontSize_ = s; }
  double getFontSize() const { return fontSize_; }
  void setFontName(const std::string& f) { font_ = f; }
  void setFontColor(Color3B c) { fontColor_ = c; }
  Color3B getFontColor() const { return fontColor_; }
  // The largest number of characters the box takes; 0 or less: no limit.
  void setMaxLength(int n) { maxLength_ = n; }
  int getMaxLength() const { return maxLength_; }
  void setInputMode(InputMode m) { inputMode_ = m; }
  InputMode getInputMode() const { return inputMode_; }
  void setInputFlag(InputFlag f) { inputFlag_ = f; }
  InputFlag getInputFlag() const { return inputFlag_; }
  void setTextHorizontalAlignment(TextHAlignment a) { hAlign_ = a; }
  TextHAlignment getTextHorizontalAlignment() const { return hAlign_; }
  const std::string& getBackgroundFile() const { return background_; }

  virtual void registerEditHandler(Handler h) { handler_ = std::move(h); }

  // Editing, as the keyboard drives it.
  bool isEditing() const { return editing_; }
  void openKeyboard();
  // While editing: the typed text replaces the box's text, cut to the maximum length.
  void insertText(const std::string& text);
  void closeKeyboard();

 protected:
  void releaseUpEvent() override;
  void sendEvent(const std::string& event);
  Ptr cloneSelf() const override;
  void copyEditProperties(EditBox& to) const;

 private:
  std::string text_, placeholder_, font_, placeholderFont_, background_;
  double fontSize_ = 20, placeholderFontSize_ = 20;
  Color3B fontColor_, placeholderColor_{128, 128, 128};
  int maxLength_ = 0;
  InputMode inputMode_ = InputMode::Any;
  InputFlag inputFlag_ = InputFlag::None;
  TextHAlignment hAlign_ = TextHAlignment::Left;
  Handler handler_;
  bool editing_ = false;
};

}  // namespace lk::engine
