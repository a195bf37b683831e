#pragma once
// Loads a host description: a JSON file that says what the simulated hosts answer (the
// format is documented in docs/host.md). A description is checked whole before anything
// is applied, so a bad file changes nothing and its error names the place at fault.
//
// Applying a description adds its methods to the hosts (replacing a method of the same
// key, removing those it marks "missing") and sets the activity class, the existence test
// and the desktop clipboard where it gives them; whatever it does not mention stays.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/host/HostApp.h"

namespace lk::bridge {

// Each returns nothing on success, else the reason the description was refused.
[[nodiscard]] std::optional<std::string> applyHostDescription(HostApp& app,
                                                              const nlohmann::json& desc);
[[nodiscard]] std::optional<std::string> loadHostDescriptionText(HostApp& app,
                                                                 const std::string& text);
[[nodiscard]] std::optional<std::string> loadHostDescriptionFile(HostApp& app,
                                                                 const std::string& path);

}  // namespace lk::bridge
