#pragma once
// What the lobby update and the hand-over to the lobby use of the login screen: its loading
// strip and the shell's loading screen inside it. The login screen implements this; the
// flows hold it weakly and check it after every wait, since the screen can go at any frame.
//
// `GetVersionDone` is the lobby update and the start of the hand-over, run inside the login
// task once the version-info answer carried a valid hot-update configuration (already given
// to `hotfixJson`). It ends the screen's login in flight at the hand-over (LoginFlight.h), and
// its retry after a failed update is that login going on, in flight again.
#include <memory>
#include <string>

#include "bootstrap/LoadingLayer.h"
#include "runtime/Task.h"

namespace lk {

// Where the login of a screen stands: none under way, one in flight, or the hand-over to the
// lobby started, after which no login starts again. LoginFlight.h has the rule.
enum class LoginProgress { Idle, InFlight, HandedOver };

class LoginStrip {
 public:
  virtual ~LoginStrip() = default;

  // The loading strip; percent is 0 to 100.
  virtual void ShowLoadingNode(bool show) = 0;
  virtual void SetLoadingPercent(double percent) = 0;
  virtual void SetLoadingTips(const std::string& text) = 0;
  // The strip's loading screen, made on first use and reused; nullptr when it cannot be made.
  virtual std::shared_ptr<bootstrap::LoadingLayer> loadingLayer() = 0;

  // The one place that says whether a login may start on this screen; only `LoginFlight`
  // changes it.
  LoginProgress loginProgress = LoginProgress::Idle;
};

Task<void> GetVersionDone(std::weak_ptr<LoginStrip> screen);

}  // namespace lk
