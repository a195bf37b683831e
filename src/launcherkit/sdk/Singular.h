#pragma once
// The Singular back-end (module `launcherkit.src.sdk.Singular`): the Singular SDK in the
// Android host, reached through the activity class. On the other systems every call only
// dumps its event and sends nothing. The API key and secret pass to the host and are never
// logged.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcherkit/sdk/SdkCall.h"

namespace lk {

inline constexpr const char* kSingularModule = "launcherkit.src.sdk.Singular";

class Singular {
 public:
  // The text form of the id given to the last `login`; absent before any login.
  std::optional<std::string> user_id;

  std::optional<bool> initSDK(const std::string& apiKey, const std::string& secret);
  std::optional<bool> setCustomUserId(const sdk::Value& custom_user_id);
  std::optional<bool> unsetCustomUserId();
  std::optional<bool> event(const sdk::Value& eventName);
  std::optional<bool> eventJSON(const sdk::Value& eventName, const nlohmann::json& eventArgs);
  // The amount goes to the host as a float (0.0 when absent).
  std::optional<bool> customRevenue(const sdk::Value& eventName, const sdk::Value& currency,
                                    const sdk::Value& amount);

  std::optional<bool> login(const sdk::Value& id);
  std::optional<bool> registerCompleted();
  std::optional<bool> firstPurchase(const sdk::Value& amount);
  std::optional<bool> purchase(const sdk::Value& amount);
  std::optional<bool> firstOpen();
  std::optional<bool> refund(const sdk::Value& amount);
  std::optional<bool> safeWithdraw(const sdk::Value& amount);
  std::optional<bool> safeDeposit(const sdk::Value& amount);
  std::optional<bool> startTrial();

 private:
  // The arguments with `user_id` when one is known.
  nlohmann::json withId(nlohmann::json args) const;
};

}  // namespace lk
