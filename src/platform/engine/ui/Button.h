#pragma once
// The button: three images (normal, pressed, disabled) and a title text.
//
// The title is drawn by a system-font label that belongs to the button and is not one of its
// children; `getTitleRenderer` reaches it, so the translator can measure the title and squeeze
// it horizontally. Touch is enabled from creation.
#include <memory>
#include <string>

#include "platform/engine/ui/Label.h"
#include "platform/engine/ui/Widget.h"

namespace lk::engine {

class Button : public Widget {
 public:
  static std::shared_ptr<Button> create(const std::string& normal = "",
                                        const std::string& pressed = "",
                                        const std::string& disabled = "",
                                        TextureResType type = TextureResType::Local);
  Button();
  std::string kind() const override { return "Button"; }
  std::string describe() const override;

  void loadTextures(const std::string& normal, const std::string& pressed,
                    const std::string& disabled, TextureResType type = TextureResType::Local);
  void loadTextureNormal(const std::string& file, TextureResType type = TextureResType::Local);
  void loadTexturePressed(const std::string& file, TextureResType type = TextureResType::Local);
  void loadTextureDisabled(const std::string& file, TextureResType type = TextureResType::Local);
  const ResourceData& getNormalFile() const { return normal_; }
  const ResourceData& getPressedFile() const { return pressed_; }
  const ResourceData& getDisabledFile() const { return disabled_; }
  // Where each image was found on the search paths when it was last loaded ("" if not).
  const std::string& getNormalFullPath() const { return normalPath_; }
  const std::string& getPressedFullPath() const { return pressedPath_; }
  const std::string& getDisabledFullPath() const { return disabledPath_; }
  // The full path of the image the button shows now: disabled, pressed while highlighted,
  // else normal (a missing pressed or disabled image falls back to the normal one).
  const std::string& shownImagePath() const;

  void setTitleText(const std::string& text);
  const std::string& getTitleText() const { return title_->getString(); }
  void setTitleFontSize(double size) { title_->setSystemFontSize(size); }
  double getTitleFontSize() const { return title_->getSystemFontSize(); }
  void setTitleFontName(const std::string& font) { title_->setSystemFontName(font); }
  void setTitleColor(Color3B c) { title_->setTextColor(c); }
  Color3B getTitleColor() const { return title_->getTextColor(); }
  const std::shared_ptr<Label>& getTitleRenderer() const { return title_; }

  void setContentSize(Size s) override;

 protected:
  Ptr cloneSelf() const override;

 private:
  ResourceData normal_, pressed_, disabled_;
  std::string normalPath_, pressedPath_, disabledPath_;
  std::shared_ptr<Label> title_;
};

}  // namespace lk::engine
