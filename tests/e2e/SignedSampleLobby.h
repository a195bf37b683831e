#pragma once
// A login-flow fixture with the sample lobby packed and signed with a key of the test's own,
// served on loopback, for tests that go the whole road from the login screen to the lobby.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "hotupdate/TreeServer.h"
#include "launcherkit/lobby/LobbyLibrary.h"
#include "pack/lib/PackTree.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/ManifestSignature.h"

namespace lk::test {

template <class Base>
class WithSignedSampleLobby : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    // Beside the writable area, not in it: the server's files are not the device's.
    tree = this->writableDir.substr(0, this->writableDir.size() - 1) + "-tree/";
    std::string error;
    ASSERT_TRUE(assets::makeFolders(tree)) << tree;
    key = assets::generateSigningKey(tree + "key.pem", &error);
    ASSERT_TRUE(key) << error;
    server = std::make_unique<LoopbackTreeServer>(tree + "www");
    pack::PackOptions o{std::string(LK_BUILD_DIR) + "/samples/hall/package",
                        tree + "www",
                        "hall",
                        "1.0.0",
                        server->baseUrl(),
                        *key};
    auto r = pack::packModule(o);
    ASSERT_TRUE(r.ok) << r.error;
  }
  void TearDown() override {
    Base::TearDown();
    EXPECT_EQ(LobbyLibrary::openCount(), 0);
    server.reset();
    assets::removePath(tree);
  }

  std::string tree;
  std::optional<assets::SigningKey> key;
  std::unique_ptr<TreeServer> server;
};

}  // namespace lk::test
