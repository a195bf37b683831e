#pragma once
// The text label widget.
//
// By default it sizes itself to its text (its content size is the measured text); after
// `ignoreContentAdaptWithSize(false)` or `setTextAreaSize` it keeps a fixed size and the
// text is laid out inside it.
#include <memory>
#include <string>

#include "platform/engine/ui/Widget.h"

namespace lk::engine {

class Text : public Widget {
 public:
  static std::shared_ptr<Text> create(const std::string& text = "", const std::string& font = "",
                                      double size = 20);
  std::string kind() const override { return "Text"; }
  std::string describe() const override { return "\"" + text_ + "\""; }

  void setString(const std::string& text);
  const std::string& getString() const { return text_; }
  void setFontSize(double size);
  double getFontSize() const { return fontSize_; }
  void setFontName(const std::string& font) { font_ = font; }
  const std::string& getFontName() const { return font_; }
  void setTextColor(Color3B c) { setColor(c); }
  Color3B getTextColor() const { return getColor(); }
  void setTextHorizontalAlignment(TextHAlignment a) { hAlign_ = a; }
  TextHAlignment getTextHorizontalAlignment() const { return hAlign_; }
  void setTextVerticalAlignment(TextVAlignment a) { vAlign_ = a; }
  TextVAlignment getTextVerticalAlignment() const { return vAlign_; }

  // true: the label sizes itself to its text (the default); false: it keeps its size.
  void ignoreContentAdaptWithSize(bool adapt);
  bool isIgnoreContentAdaptWithSize() const { return adapt_; }
  void setTextAreaSize(Size s);

 protected:
  Ptr cloneSelf() const override;

 private:
  void refreshSize();
  std::string text_;
  std::string font_;
  double fontSize_ = 20;
  bool adapt_ = true;
  TextHAlignment hAlign_ = TextHAlignment::Left;
  TextVAlignment vAlign_ = TextVAlignment::Top;
};

}  // namespace lk::engine
