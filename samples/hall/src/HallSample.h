#pragma once
// The sample lobby's parts, shared by its two files.
#include <memory>
#include <string>

#include "launcherkit/lobby/LobbyInterface.h"

#ifndef LK_SAMPLE_HALL_EDITION
#define LK_SAMPLE_HALL_EDITION 1
#endif

namespace hall_sample {

inline constexpr int kEdition = LK_SAMPLE_HALL_EDITION;

// "hall.src.main": the lobby screen (its own layout) with the logged-in account.
void ShowLobbyScreen(lk::LobbyPackageHost& host);

// "hall.src.hallnew.layers.lobby.Panel_service".
std::shared_ptr<lk::LobbyServicePanel> MakeServicePanel(lk::LobbyPackageHost& host);

}  // namespace hall_sample
