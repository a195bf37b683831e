#pragma once
// The system-font label: a text drawn with a named system font at a size.
//
// Its content size is its dimensions when they are set, otherwise the measured size of its
// text (TextMetrics.h). Anchored at its middle by default.
#include <memory>
#include <string>

#include "platform/engine/Node.h"
#include "platform/engine/ui/Widget.h"

namespace lk::engine {

class Label : public Node {
 public:
  static std::shared_ptr<Label> createWithSystemFont(const std::string& text,
                                                     const std::string& font, double size);
  Label();
  std::string kind() const override { return "Label"; }
  std::string describe() const override;

  void setString(const std::string& text);
  const std::string& getString() const { return text_; }
  void setSystemFontSize(double size);
  double getSystemFontSize() const { return fontSize_; }
  void setSystemFontName(const std::string& font) { font_ = font; }
  const std::string& getSystemFontName() const { return font_; }
  void setTextColor(Color3B c) { setColor(c); }
  Color3B getTextColor() const { return getColor(); }
  void setDimensions(double width, double height);
  Size getDimensions() const { return dimensions_; }
  void setHorizontalAlignment(TextHAlignment a) { hAlign_ = a; }
  TextHAlignment getHorizontalAlignment() const { return hAlign_; }
  void setVerticalAlignment(TextVAlignment a) { vAlign_ = a; }
  TextVAlignment getVerticalAlignment() const { return vAlign_; }

 protected:
  Ptr cloneSelf() const override;

 private:
  void refreshSize();
  std::string text_;
  std::string font_;
  double fontSize_ = 20;
  Size dimensions_;
  TextHAlignment hAlign_ = TextHAlignment::Left;
  TextVAlignment vAlign_ = TextVAlignment::Top;
};

}  // namespace lk::engine
