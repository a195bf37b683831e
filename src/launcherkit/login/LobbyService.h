#pragma once
// What the login screen's customer-service exchange uses of the downloaded lobby: the
// service panel and the error uploader. The lobby's modules give these values:
//   "hall.src.hallnew.layers.lobby.Panel_service"  std::shared_ptr<LobbyServicePanel>
//   "hall.src.hallnew.common.DEBUG.ErrorUpload"    std::shared_ptr<LobbyErrorUpload>
// "hall.src.common.ServiceModel" is loaded for its effect; its value is not used.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "launcherkit/base/g_states.h"

namespace lk {

inline constexpr const char* kServicePanelModule = "hall.src.hallnew.layers.lobby.Panel_service";
inline constexpr const char* kErrorUploadModule = "hall.src.hallnew.common.DEBUG.ErrorUpload";
inline constexpr const char* kServiceModelModule = "hall.src.common.ServiceModel";

// The lobby's customer-service panel, a UI state.
class LobbyServicePanel : public UIState {
 public:
  using UIState::UIState;
  std::string uploadimageUrl;
  virtual void setVirAcc(const nlohmann::json& accountid, const std::string& username) = 0;
};

class LobbyErrorUploader {
 public:
  virtual ~LobbyErrorUploader() = default;
  virtual void uploadLog(const std::string& text) = 0;
};

class LobbyErrorUpload {
 public:
  virtual ~LobbyErrorUpload() = default;
  virtual std::shared_ptr<LobbyErrorUploader> create() = 0;
};

}  // namespace lk
