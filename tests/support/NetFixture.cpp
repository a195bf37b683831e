/*
 * Connects a real network client to a login server in the same process, using a small message
 * catalogue loaded from text. SetUp readies the registry, the network module and the client; a
 * test then calls startServer() and connect() in that order. The server advances only when the
 * host loop polls it, so both sides need running frames.
 */
#include "support/NetFixture.h"

#include <cstdio>

#include "catalog/CatalogueLoader.h"
#include "catalog/TypeRegistry.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_net.h"
#include "platform/Host.h"
#include "platform/net/NetSettings.h"
#include "runtime/Env.h"
#include "runtime/Log.h"

namespace lk::test {

// The last line states the totals of the text above; adding a message or field means updating it,
// for instance to fields=10 after one more field.
const char* const kTestNetCatalogue =
    R"(catalogue test_net "#*MD5<0123456789abcdef0123456789abcdef>*#"
message PKG_Client_Login_Ask 9101
  account String
  password String
message PKG_Login_Client_Answer 9001
  text String
  number Int32
message PKG_Login_Client_Notice 9002
  text String
message PKG_Client_Slots_Spin 9201
  bet Int32
message PKG_Slots_Client_SpinRet 9202
  win Int32
message PKG_Login_Client_Question 9003
  question String
message PKG_Client_Login_Reply 9102
  answer String
count types=7 messages=7 fields=9
)";

void NetFixture::SetUp() {
  LoopTest::SetUp();
  savedSettings_ = netSettings();
  // The tests here time requests, not dials: a loaded machine must not fail a dial on the
  // clock, which keeps moving while the loopback handshake takes real time.
  netSettings().dialAttemptMs = 600000;
  resetTypeRegistry();
  CatalogueLoader loader(typeRegistry(), CatalogueFiles{});
  auto load = loader.LoadText(kTestNetCatalogue, "test_net.cat");
  ASSERT_TRUE(load.ok()) << load.error;
  mainLoopCallback(gUpdate);
  gNet_Load();
  client = NewUvClient(0);
  client->setLogger([](const std::string& line) { logLine(line); });
  // Publishes the client under the name "gNet" in the environment, while the fixture keeps its own
  // shared pointer to drive it.
  env().set<NetClient>("gNet", client);
}

void NetFixture::TearDown() {
  if (HasFailure())
    for (const auto& l : logs) std::printf("log: %s\n", l.c_str());
  // The module is reset before its client is released, and the service goes before the server it
  // was built on.
  gNet_Reset();
  client.reset();
  service.reset();
  server.reset();
  resetTypeRegistry();
  netSettings() = savedSettings_;
  LoopTest::TearDown();
}

void NetFixture::startServer(devserver::LoginServerOptions o) {
  server = std::make_unique<devserver::LoginServer>(std::move(o));
  std::string err;
  ASSERT_TRUE(server->start(&err)) << err;
  service = std::make_unique<devserver::LoginService>(*server);
  // The callback dereferences server unchecked, so no frame may run between server.reset() and the
  // host reset in LoopTest::TearDown.
  host().loop.addCompletionSource("login-server", [this] { server->poll(); });
}

bool NetFixture::connect() {
  client->ClearAddresses();
  client->AddAddress("127.0.0.1", NetPort::number(server->port()));
  if (client->Dial() != kNetOk) return false;
  // The default 5000 frames move the clock by about 83 s, well short of the 600 s dial limit, so
  // the frame limit is reached first.
  return runUntilIo([&] { return client->IsOpened(0); });
}

TypePtr NetFixture::type(const std::string& typeName) { return typeRegistry()->find(typeName); }

MessagePtr NetFixture::make(const std::string& typeName) {
  // An unknown type name gives null instead of a message.
  auto t = type(typeName);
  return t ? t->Create() : nullptr;
}

}  // namespace lk::test
