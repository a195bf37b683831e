#pragma once
// One login at a time on the login screen.
//
// A login is in flight from the tap that starts it until its answer's box is shown (a refusal,
// "服务器未响应", "网络连接失败，请重试" after no answer, a failed connection or the time-out, or
// one of the Facebook login's boxes), the lobby-update failure box is shown, or the hand-over
// to the lobby has started. While one is in flight every further start is ignored, whichever
// way it comes: the guest and Facebook buttons, the password popup's log-in button, the
// registration popup's register button and the OK of its "注册成功", the auto-login, the retry
// of a failed lobby update. A second login would drop the first one's connection (every login
// connects afresh), and a second accepted one would download and enter the lobby once more.
// The shared debounce and the waiting overlay do not keep it out: the password popup stays
// open, and its button can be tapped, over the strip during the whole lobby update. Once the
// hand-over has started no login starts again, since the launcher does not come back to the
// screen; so the hand-over runs once.
//
// Where the login stands is the screen's `loginProgress` (LoginStrip.h). A start asks
// `LoginFlight::begin` at the tap, before it changes anything (the saved login type, the
// account of `LoginData`, the remembered login), and ignores the tap when the answer is false.
// The task the login then runs in holds a `LoginFlight` from its first step, and the end of
// that object ends the flight, whichever way the task ends: a box shown, an error raised in
// the task, the task cancelled. So no way out of a login leaves the screen closed to the next.
#include <memory>

#include "launcherkit/login/LoginStrip.h"

namespace lk {

class LoginFlight {
 public:
  // Starts a login on the screen: true, with the screen's login in flight, when none was in
  // flight and the hand-over has not started; otherwise false, with a log line saying why the
  // start is ignored.
  static bool begin(LoginStrip& screen);
  // The same answer without starting anything, for a start that checks its input first and
  // then calls `begin` in the same step.
  static bool mayBegin(const LoginStrip& screen);
  // The hand-over has started: the flight is over, and no login follows it.
  static void handOver(LoginStrip& screen);

  // Holds the screen's flight, begun at the tap, for the life of the object; a screen that
  // has gone meanwhile is left alone.
  explicit LoginFlight(std::weak_ptr<LoginStrip> screen);
  ~LoginFlight();
  LoginFlight(const LoginFlight&) = delete;
  LoginFlight& operator=(const LoginFlight&) = delete;

 private:
  std::weak_ptr<LoginStrip> screen_;
};

}  // namespace lk
