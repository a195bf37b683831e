#pragma once
// The check box: a box image and a cross image; a tap that ends on it flips its state and
// tells its event listener "selected" or "unselected" (after the touch callback's Ended).
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/ui/Widget.h"

namespace lk::engine {

enum class CheckBoxEventType { Selected = 0, Unselected = 1 };

class CheckBox : public Widget {
 public:
  using EventCallback = std::function<void(const Node::Ptr& sender, CheckBoxEventType type)>;

  static std::shared_ptr<CheckBox> create(const std::string& background = "",
                                          const std::string& cross = "",
                                          TextureResType type = TextureResType::Local);
  std::string kind() const override { return "CheckBox"; }
  std::string describe() const override { return selected_ ? "[x]" : "[ ]"; }

  // Changes the state without telling the listener.
  void setSelected(bool selected) { selected_ = selected; }
  bool isSelected() const { return selected_; }
  void addEventListener(EventCallback cb) { eventCallback_ = std::move(cb); }
  void loadTextures(const std::string& background, const std::string& cross,
                    TextureResType type = TextureResType::Local);
  const ResourceData& getBackFile() const { return back_; }
  const ResourceData& getCrossFile() const { return cross_; }
  // Where the images were found when they were loaded ("" if not).
  const std::string& getBackFullPath() const { return backPath_; }
  const std::string& getCrossFullPath() const { return crossPath_; }

 protected:
  void releaseUpEvent() override;
  Ptr cloneSelf() const override;

 private:
  bool selected_ = false;
  EventCallback eventCallback_;
  ResourceData back_, cross_;
  std::string backPath_, crossPath_;
};

}  // namespace lk::engine
