#pragma once
// The Firebase back-end (module `launcherkit.src.sdk.FireBase`): Firebase Analytics in the
// Android host, reached through the activity class. Amounts go as the caller gave them
// (numbers are written as JSON numbers). On the other systems every call only dumps its
// event and sends nothing.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcherkit/sdk/SdkCall.h"

namespace lk {

inline constexpr const char* kFireBaseModule = "launcherkit.src.sdk.FireBase";

class FireBase {
 public:
  // The text form of the id given to the last `login`; absent before any login.
  std::optional<std::string> user_id;

  std::optional<bool> eventJSON(const sdk::Value& eventName, const nlohmann::json& eventArgs);

  std::optional<bool> login(const sdk::Value& id);
  std::optional<bool> registerCompleted();
  std::optional<bool> firstPurchase(const sdk::Value& amount);
  std::optional<bool> purchase(const sdk::Value& amount);
  std::optional<bool> firstOpen();
  std::optional<bool> refund(const sdk::Value& amount);
  std::optional<bool> safeWithdraw(const sdk::Value& amount);
  std::optional<bool> safeDeposit(const sdk::Value& amount);
  // Firebase has no start-of-trial event: logs "FireBase: no StartTrial" only.
  void startTrial();

 private:
  // The arguments with `user_id` when known and `key` = amount when one was given.
  nlohmann::json withIdAnd(const char* key, const sdk::Value& amount) const;
};

}  // namespace lk
