/*
 * Turns launcher events into calls of the host's Singular methods. The named events build a small
 * JSON object and go through eventJSON; set-up, user id, plain event and revenue calls reach
 * callSdkMethod directly. login stores the id in user_id, and events built with withId carry it
 * from then on, so login has to run before them.
 */
#include "launcherkit/sdk/Singular.h"

namespace lk {

using nlohmann::json;
using sdk::callSdkMethod;
using sdk::textOf;

namespace {
constexpr const char* kBackend = "Singular";
}

// Works on its own copy of the arguments. Before any login the key is left out, not sent as "nil"
// as firstPurchase does.
json Singular::withId(json args) const {
  if (user_id) args["user_id"] = *user_id;
  return args;
}

std::optional<bool> Singular::initSDK(const std::string& apiKey, const std::string& secret) {
  return callSdkMethod(kBackend, "singular_initSDK", "(Ljava/lang/String;Ljava/lang/String;)Z",
                       {apiKey, secret}, "Singular:initSDK()");
}

// Tells the host only: user_id stays as login left it, so later withId events still carry the
// login id.
std::optional<bool> Singular::setCustomUserId(const sdk::Value& custom_user_id) {
  const std::string id = textOf(custom_user_id);
  return callSdkMethod(kBackend, "singular_setCustomUserId", "(Ljava/lang/String;)V", {id},
                       "Singular:setCustomUserId()" + id);
}

std::optional<bool> Singular::unsetCustomUserId() {
  return callSdkMethod(kBackend, "singular_unsetCustomUserId", "()V", {},
                       "Singular:unsetCustomUserId()");
}

std::optional<bool> Singular::event(const sdk::Value& eventName) {
  const std::string name = textOf(eventName);
  return callSdkMethod(kBackend, "singular_event", "(Ljava/lang/String;)Z", {name},
                       "Singular:event()" + name);
}

std::optional<bool> Singular::eventJSON(const sdk::Value& eventName, const json& eventArgs) {
  return sdk::sendEventJSON(kBackend, "singular_eventJSON", eventName, eventArgs);
}

std::optional<bool> Singular::customRevenue(const sdk::Value& eventName, const sdk::Value& currency,
                                            const sdk::Value& amount) {
  const std::string name = textOf(eventName);
  const std::string cur = textOf(currency);
  // Only a JSON number counts: the text "12.5" goes out as 0.0. The value must be a float to match
  // the F in the signature below.
  const float value = amount.is_number() ? amount.get<float>() : 0.0f;
  return callSdkMethod(kBackend, "singular_customRevenue",
                       "(Ljava/lang/String;Ljava/lang/String;F)Z", {name, cur, value},
                       "Singular:customRevenue()" + name + "," + cur + "," +
                           textOf(amount.is_number() ? amount : json(0.0)));
}

std::optional<bool> Singular::login(const sdk::Value& id) {
  // Stored before the event is sent, so the id stays even when the call fails or is dropped. A
  // null id is stored as "nil" and then counts as known.
  user_id = textOf(id);
  return eventJSON("sng_login", {{"sng_attr_content", *user_id}});
}

std::optional<bool> Singular::registerCompleted() {
  return eventJSON("sng_complete_registration", json::object());
}

std::optional<bool> Singular::firstPurchase(const sdk::Value& amount) {
  // The id goes as its text form here, "nil" before any login.
  return eventJSON("sng_ecommerce_purchase",
                   {{"sng_attr_item_price", textOf(amount)}, {"user_id", user_id.value_or("nil")}});
}

std::optional<bool> Singular::purchase(const sdk::Value& amount) {
  // After login(7), purchase(100) sends deposit_amount "100" and user_id "7", both as text.
  return eventJSON("all_deposit", withId({{"deposit_amount", textOf(amount)}}));
}

std::optional<bool> Singular::firstOpen() { return eventJSON("first_open", json::object()); }

std::optional<bool> Singular::refund(const sdk::Value& amount) {
  // Carries the amount alone, without the user id that purchase attaches.
  return eventJSON("refund", {{"refund_amount", textOf(amount)}});
}

std::optional<bool> Singular::safeWithdraw(const sdk::Value& amount) {
  return eventJSON("safe_withdrawal", withId({{"withdrawal_amount", textOf(amount)}}));
}

std::optional<bool> Singular::safeDeposit(const sdk::Value& amount) {
  return eventJSON("safe_deposit", withId({{"deposit_amount", textOf(amount)}}));
}

std::optional<bool> Singular::startTrial() {
  return eventJSON("sng_start_trial", withId(json::object()));
}

}  // namespace lk
