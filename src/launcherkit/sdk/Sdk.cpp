/*
 * Passes each business event to the analytics back-ends. The constructor loads the back-end
 * modules and creates the objects; every event method then calls `singular` if it exists,
 * `firebase` without a test, and for some events the global Meta function. That function is looked
 * up at each call, so a version defined by a later load is picked up.
 */
#include "launcherkit/sdk/Sdk.h"

#include <any>

#include "bootstrap/BuildConfigAccess.h"
#include "launcherkit/sdk/MetaPixel.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"

namespace lk {

namespace {

// Without the global nothing is sent. The source is left open, so the receiver chooses its
// default.
void metaEvent(const std::string& type) {
  if (auto fn = env().get<MetaPixelEventFn>(kMetaPixelEventSlot)) (*fn)(type, std::nullopt);
}

// Once per installation: false when the flag was set already; else it is set now, before
// anything is sent.
bool takeOnce(const char* key) {
  auto& ud = userDefaults();
  if (ud.getBoolForKey(key, false)) return false;
  ud.setBoolForKey(key, true);
  return true;
}

}  // namespace

Sdk::Sdk() {
  modules().require(kMetaPixelModule);
  modules().require(kSingularModule);
  modules().require(kFireBaseModule);
  auto key = buildConfigText("SingularApiKey");
  auto secret = buildConfigText("SingularSecret");
  // A missing or empty value leaves `singular` null, which is why each event method tests it.
  if (key && secret && !key->empty() && !secret->empty()) {
    singular = std::make_shared<Singular>();
    singular->initSDK(*key, *secret);
  }
  firebase = std::make_shared<FireBase>();
}

void Sdk::unload() {
  const std::string prefix = kSdkModulePrefix;
  // `rfind` with start position 0 can match at the beginning only, so this is a prefix test. It
  // covers this class's own module too.
  for (const auto& name : modules().loadedNames())
    if (name.rfind(prefix, 0) == 0) modules().drop(name);
}

void Sdk::login(const sdk::Value& user_id) {
  if (singular) singular->login(user_id);
  firebase->login(user_id);
}

void Sdk::registerCompleted() {
  if (singular) singular->registerCompleted();
  firebase->registerCompleted();
  metaEvent("CompleteRegistration");
}

void Sdk::firstPurchase(const sdk::Value& amount) {
  if (singular) singular->firstPurchase(amount);
  firebase->firstPurchase(amount);
  // A first purchase also counts as a purchase: Firebase gets "ftd" and then "all_deposit", and
  // Meta one "Purchase". A caller that also called `purchase` for the same payment would report it
  // twice.
  purchase(amount);
}

void Sdk::purchase(const sdk::Value& amount) {
  if (singular) singular->purchase(amount);
  firebase->purchase(amount);
  metaEvent("Purchase");
}

void Sdk::firstOpen() {
  // The flag is taken even when `singular` is null, so a key configured later does not bring this
  // event back.
  if (!takeOnce(kFirstOpenSentKey)) return;
  if (singular) singular->firstOpen();
  firebase->firstOpen();
}

void Sdk::refund(const sdk::Value& amount) {
  if (singular) singular->refund(amount);
  firebase->refund(amount);
}

void Sdk::safeWithdraw(const sdk::Value& amount) {
  if (singular) singular->safeWithdraw(amount);
  firebase->safeWithdraw(amount);
}

void Sdk::safeDeposit(const sdk::Value& amount) {
  if (singular) singular->safeDeposit(amount);
  firebase->safeDeposit(amount);
}

void Sdk::startTrial() {
  if (!takeOnce(kStartTrialSentKey)) return;
  if (singular) singular->startTrial();
  firebase->startTrial();
  metaEvent("StartTrial");
}

void registerSdkModules(ModuleCache& cache) {
  // The back-ends' modules hold no state of their own: loading them again after `unload`
  // matters for the Meta module, which reads its configuration afresh.
  for (const char* name : {kSdkModule, kSingularModule, kFireBaseModule})
    cache.registerLoader(name, [](const std::string&) { return std::any(); });
  registerMetaPixelModule(cache);
}

}  // namespace lk
