/*
 * Maps each business event to an event name and a JSON object and passes both to
 * `sdk::sendEventJSON`, whose answer is returned unchanged. `login` stores the id that later
 * amount events add to their arguments, so it has to come before them.
 */
#include "launcherkit/sdk/FireBase.h"

#include "runtime/Log.h"

namespace lk {

using nlohmann::json;

// A null amount leaves its key out. After `login` with "7", `purchase(5)` sends
// {"deposit_amount":5,"user_id":"7"}; without a login only the amount is sent.
json FireBase::withIdAnd(const char* key, const sdk::Value& amount) const {
  json args = json::object();
  if (user_id) args["user_id"] = *user_id;
  if (!amount.is_null()) args[key] = amount;
  return args;
}

std::optional<bool> FireBase::eventJSON(const sdk::Value& eventName, const json& eventArgs) {
  return sdk::sendEventJSON("FireBase", "firebase_eventJSON", eventName, eventArgs);
}

std::optional<bool> FireBase::login(const sdk::Value& id) {
  user_id = sdk::textOf(id);
  // The double braces make an object with one pair; single braces would make an array of two
  // strings. The id itself is not part of this event.
  return eventJSON("login", {{"method", "email"}});
}

std::optional<bool> FireBase::registerCompleted() { return eventJSON("register", json::object()); }

std::optional<bool> FireBase::firstPurchase(const sdk::Value& amount) {
  return eventJSON("ftd", withIdAnd("value", amount));
}

std::optional<bool> FireBase::purchase(const sdk::Value& amount) {
  return eventJSON("all_deposit", withIdAnd("deposit_amount", amount));
}

std::optional<bool> FireBase::firstOpen() {
  return eventJSON("app_first_open", {{"event_type", "first_open"}});
}

std::optional<bool> FireBase::refund(const sdk::Value& amount) {
  return eventJSON("refund", withIdAnd("refund_amount", amount));
}

std::optional<bool> FireBase::safeWithdraw(const sdk::Value& amount) {
  return eventJSON("safe_withdrawal", withIdAnd("withdrawal_amount", amount));
}

std::optional<bool> FireBase::safeDeposit(const sdk::Value& amount) {
  return eventJSON("safe_deposit", withIdAnd("deposit_amount", amount));
}

void FireBase::startTrial() { logLine("FireBase: no StartTrial"); }

}  // namespace lk
