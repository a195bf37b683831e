#pragma once
// The downloaded lobby packages as modules: every module named "hall." or "exchange." (and
// the lobby's test photo "bas64StrPng") is loaded from the package's library.
//
// The first such module loaded while no module of the package is cached (nor loading)
// opens the library from the package's tree, with every check of LobbyLibrary; later ones
// use the same library. Each cached module keeps its library open, so dropping the package's
// modules (the hand-over does) lets it close once nothing else refers to it, and the next
// load opens the tree as it is then. A refused library makes the load raise with the reason.
#include <string>

namespace lk {

// Installs the module resolver (once per process) and the report's source for the lobby's
// `GameData`. The package main calls it with its other module registrations.
void registerLobbyPackages();

// The package a module name belongs to ("hall", "exchange"), or "" for other modules.
std::string lobbyPackageOf(const std::string& moduleName);

// Opens the package's library with every check and closes it again: whether a hand-over
// could load it now. A refusal is logged.
bool checkLobbyPackage(const std::string& package);

}  // namespace lk
