#pragma once
// What the lobby update and the hand-over to the lobby use of the login screen: its loading
// strip and the shell's loading screen inside it. The login screen implements this; the
// flows hold it weakly and check it after every wait, since the screen can go at any frame.
//
// `GetVersionDone` is the lobby update and the start of the hand-over, run inside the login
// task once the version-info answer carried a valid hot-update configuration (already given
// to `hotfixJson`).
#include <memory>
#include <string>

#include "bootstrap/LoadingLayer.h"
#include "runtime/Task.h"

namespace lk {

class LoginStrip {
 public:
  virtual ~LoginStrip() = default;

  // The loading strip; percent is 0 to 100.
  virtual void ShowLoadingNode(bool show) = 0;
  virtual void SetLoadingPercent(double percent) = 0;
  virtual void SetLoadingTips(const std::string& text) = 0;
  // The strip's loading screen, made on first use and reused; nullptr when it cannot be made.
  virtual std::shared_ptr<bootstrap::LoadingLayer> loadingLayer() = 0;
};

Task<void> GetVersionDone(std::weak_ptr<LoginStrip> screen);

}  // namespace lk
