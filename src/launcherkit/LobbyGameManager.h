#pragma once
// The downloaded lobby's game manager, the global `sGameManager`, as the launcher sees it.
// The lobby defines the global (as a std::shared_ptr<LobbyGameManager>, or a class derived
// from it stored under that type); the launcher calls `Init` once at the hand-over and writes
// the photo the user picked.
#include <optional>
#include <string>

#include "platform/host/HostValues.h"

namespace lk {

inline constexpr const char* kGameManagerSlot = "sGameManager";

struct LobbyGameManager {
  virtual ~LobbyGameManager() = default;
  // Called once by the hand-over, after the lobby's base modules loaded.
  virtual void Init() {}
  // The picked image as base64 text ("null" when the user cancelled the choice).
  std::optional<std::string> Image;
  // Its size as the host gave it: a text on Android, a number (or the text "false" for an
  // image above 5 MiB) on iOS, the length in bytes on Windows.
  std::optional<bridge::HostScalar> ImageSize;
};

}  // namespace lk
