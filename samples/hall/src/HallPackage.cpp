// The sample lobby package: the library's two exports and the modules it provides. It makes
// the launcher's lobby interface real and does nothing beyond it.
#include <cstdint>

#include "HallSample.h"
#include "launcherkit/base/Dispatcher.h"
#include "launcherkit/login/LanguageLayer.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/Log.h"

#ifndef LK_SAMPLE_HALL_INTERFACE_SHIFT
// Added to the launcher's own interface version below: with 0 the two agree, and a build that
// defines 1 exports a version one higher.
#define LK_SAMPLE_HALL_INTERFACE_SHIFT 0
#endif

extern "C" {
// In C++ a namespace-scope const has internal linkage unless it was declared extern first, so
// without this declaration the symbol would not be visible outside the library.
extern const std::uint32_t lk_lobby_interface_version;
const std::uint32_t lk_lobby_interface_version =
    lk::kLobbyInterfaceVersion + LK_SAMPLE_HALL_INTERFACE_SHIFT;
void lk_lobby_package_entry(lk::LobbyPackageHost& host);
}

namespace hall_sample {
namespace {

using namespace lk;

struct UserData : LobbyObject {};
struct Tools : LobbyObject {};
struct Definitions : LobbyObject {};

struct GameManager : LobbyGameManager {
  void Init() override { ready = true; }
  bool ready = false;
};

struct ErrorUploader : LobbyErrorUploader {
  void uploadLog(const std::string& text) override { print("hall ErrorUpload:", text); }
};
// Makes a fresh uploader on each create() and hands it over through the host it refers to, so the
// host must outlive this object.
struct ErrorUpload : LobbyErrorUpload {
  explicit ErrorUpload(LobbyPackageHost& h) : host(h) {}
  std::shared_ptr<LobbyErrorUploader> create() override {
    return holdForLauncher<LobbyErrorUploader>(host, std::make_shared<ErrorUploader>());
  }
  LobbyPackageHost& host;
};

// A 1 x 1 PNG: the photo a Windows build "picks".
constexpr const char* kTestPhoto =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Names LobbyObject explicitly, so a UserData and a LobbyGameData are both held under the same
// base type. That matters because a std::any can be read back only by the exact type put in.
template <class T>
std::any object(LobbyPackageHost& host, std::shared_ptr<T> value) {
  return holdForLauncher<LobbyObject>(host, std::move(value));
}

}  // namespace
}  // namespace hall_sample

void lk_lobby_package_entry(lk::LobbyPackageHost& host) {
  using namespace lk;
  using namespace hall_sample;
  // The providers may be called after this function has returned, so they copy this pointer. The
  // host has to stay alive for as long as one of them can run.
  LobbyPackageHost* h = &host;
  host.provideModule(lobby::kUserDataModule, [h](const std::string&) {
    return object(*h, std::make_shared<UserData>());
  });
  host.provideModule(lobby::kGameDataModule, [h](const std::string&) {
    auto data = std::make_shared<LobbyGameData>();
    data->game_id = 0;  // the lobby itself, no game
    data->level_id = 0;
    return object(*h, data);
  });
  host.provideModule(lobby::kToolsModule, [h](const std::string&) {
    return object(*h, std::make_shared<Tools>());
  });
  // Loading this module also fills the "Log" slot of the environment, before the definitions
  // object is returned.
  host.provideModule(lobby::kDefModule, [h](const std::string&) {
    auto log = std::make_shared<LobbyLog>();
    log->info = [](const std::string& text) { print("hall Log:", text); };
    env().set<LobbyLog>("Log", holdForLauncher(*h, log));
    return object(*h, std::make_shared<Definitions>());
  });
  host.provideModule(lobby::kConstGameModule, [h](const std::string&) {
    return object(*h, std::make_shared<Definitions>());
  });
  // The result of this module is the manager left in the environment slot; the std::any it returns
  // is empty.
  host.provideModule(lobby::kGameInfoManagerModule, [h](const std::string&) {
    env().set<LobbyGameManager>(kGameManagerSlot,
                                holdForLauncher<LobbyGameManager>(*h, std::make_shared<GameManager>()));
    return std::any();
  });
  // The search-path function is stored before the screen is shown. If ShowLobbyScreen raises, the
  // slot stays filled and no value is returned.
  host.provideModule(lobby::kMainModule, [h](const std::string&) {
    // The exchange package's resources, when it is there, come before the lobby's.
    env().set<ExchangeSearchPathsFn>(
        kExchangeSearchPathsSlot,
        holdForLauncher(*h, std::make_shared<ExchangeSearchPathsFn>([] {
          // Path and folder are looked up on each call, so a folder that appears after the lobby
          // was loaded is still found.
          const std::string res = fileUtils().getWritablePath() + "download/src/exchange/res/";
          if (fileUtils().isDirectoryExist(res)) fileUtils().addSearchPath(res, FileUtils::Where::Front);
        })));
    ShowLobbyScreen(*h);
    return std::any();
  });
  host.provideModule(lobby::kChatLayerModule, [h](const std::string&) {
    return object(*h, std::make_shared<Definitions>());
  });
  host.provideModule(lobby::kServiceModelModule, [h](const std::string&) {
    return object(*h, std::make_shared<Definitions>());
  });
  // Goes out under its own panel interface, not as a LobbyObject as the plain modules do.
  host.provideModule(lobby::kServicePanelModule,
                     [h](const std::string&) -> std::any { return MakeServicePanel(*h); });
  host.provideModule(lobby::kErrorUploadModule, [h](const std::string&) -> std::any {
    return holdForLauncher<LobbyErrorUpload>(*h, std::make_shared<ErrorUpload>(*h));
  });
  // Converted to std::string first, since a std::any holding a const char* could not be read back
  // as a string.
  host.provideModule(lobby::kTestPhotoModule,
                     [](const std::string&) -> std::any { return std::string(kTestPhoto); });
}
