#pragma once
// The network module on a real client against the login-server stand-in on loopback, with
// a small catalogue of test messages. Each test gets a fresh registry, module and server,
// and ends with nothing left: no task, no pending answer, no connection.
#include <memory>
#include <string>

#include "catalog/Message.h"
#include "devserver/lib/LoginServer.h"
#include "devserver/lib/LoginService.h"
#include "platform/net/NetSettings.h"
#include "platform/net/UvClient.h"
#include "support/IoLoop.h"
#include "support/LoopTest.h"

namespace lk::test {

// Types of the test catalogue (ids far from the real catalogues'):
//   PKG_Client_Login_Ask 9101 {account String, password String}
//   PKG_Login_Client_Answer 9001 {text String, number Int32}
//   PKG_Login_Client_Notice 9002 {text String}
//   PKG_Client_Slots_Spin 9201 {bet Int32}
//   PKG_Slots_Client_SpinRet 9202 {win Int32}
//   PKG_Login_Client_Question 9003 {question String}
//   PKG_Client_Login_Reply 9102 {answer String}
extern const char* const kTestNetCatalogue;

class NetFixture : public LoopTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the stand-in and lets the network module's client dial it (mode 0, TCP).
  void startServer(devserver::LoginServerOptions o = {});
  // Dials the stand-in and waits for service 0.
  bool connect();
  MessagePtr make(const std::string& typeName);
  TypePtr type(const std::string& typeName);
  std::shared_ptr<devserver::ServerConnection> conn() { return server->latest(); }

  std::unique_ptr<devserver::LoginServer> server;
  std::unique_ptr<devserver::LoginService> service;
  std::shared_ptr<UvClient> client;

 private:
  NetSettings savedSettings_;
};

}  // namespace lk::test
