#include "launcherkit/login/LoginFlight.h"

#include "runtime/Log.h"

namespace lk {

bool LoginFlight::mayBegin(const LoginStrip& screen) {
  switch (screen.loginProgress) {
    case LoginProgress::Idle:
      return true;
    case LoginProgress::InFlight:
      print("a login is under way; this one is ignored");
      return false;
    case LoginProgress::HandedOver:
      print("the lobby is being entered; no login starts now");
      return false;
  }
  return false;
}

bool LoginFlight::begin(LoginStrip& screen) {
  if (!mayBegin(screen)) return false;
  screen.loginProgress = LoginProgress::InFlight;
  return true;
}

void LoginFlight::handOver(LoginStrip& screen) { screen.loginProgress = LoginProgress::HandedOver; }

LoginFlight::LoginFlight(std::weak_ptr<LoginStrip> screen) : screen_(std::move(screen)) {}

LoginFlight::~LoginFlight() {
  // A hand-over started meanwhile stays: the screen takes no login after it.
  if (auto s = screen_.lock(); s && s->loginProgress == LoginProgress::InFlight)
    s->loginProgress = LoginProgress::Idle;
}

}  // namespace lk
