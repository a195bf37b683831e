#pragma once
// The login flows end to end: the package's base modules and message catalogues as the
// package main loads them, the saved login record and the Facebook object, the login screen
// shown through BottomLayer, and the login-server stand-in of the dev server on loopback,
// configured per test. The remembered password goes to a private Secret Service.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devserver/lib/LoginStandIn.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/login/LoginLayer.h"
#include "platform/engine/UiDriver.h"
#include "platform/net/NetSettings.h"
#include "platform/render/HeadlessRenderer.h"
#include "support/LoopTest.h"

namespace lk::test {

class LoginFlowTest : public LoopTest {
 public:
  // The stand-in's configuration before `start`: a hot-update JSON with one module, guest
  // logins accepted.
  static nlohmann::json standInConfig();

 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the stand-in with `config`, loads the package as far as the login screen and shows
  // it (the screen enters in the next frame).
  void start(nlohmann::json config = standInConfig());
  // Ends the run as the end of the process would (every task, download, module, global, the
  // scene and the stand-in go; the files stay: the writable area, the user defaults on disk)
  // and starts again on the same files with `config`, up to the login screen.
  void restart(nlohmann::json config = standInConfig());
  // Runs frames (waiting for loopback I/O between them) until `pred` holds.
  bool until(const std::function<bool()>& pred, int maxFrames = 3000);

  std::shared_ptr<LoginLayer> screen() const { return LoginLayer::shown(); }
  std::shared_ptr<LoginData> data() const { return LoginData::global(); }
  // Requests of a type the stand-in received, oldest first.
  std::vector<MessagePtr> received(const std::string& typeName) const;
  // The text of the message box on the scene, or "" when none is shown.
  std::string msgBoxText() const;
  // Taps the OK (or confirm) button of the top message box.
  bool tapMsgBoxOk();
  bool accepted() const;  // the hot-update JSON of an accepted login reached the record
  std::string dump() const { return render::dumpRunningScene(); }

  std::unique_ptr<devserver::LoginStandIn> standIn;
  std::unique_ptr<engine::UiDriver> driver;
  std::shared_ptr<render::HeadlessRenderer> renderer;
  std::vector<std::string> screens;  // every scene dump, as the demo prints them

 private:
  void endRun();
  NetSettings savedSettings_;
  std::vector<std::string> searchPathsAtSetUp_;
};

}  // namespace lk::test
