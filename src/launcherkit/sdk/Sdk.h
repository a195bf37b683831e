#pragma once
// Sdk (module `launcherkit.src.sdk.Sdk`): the one object through which the launcher and the
// downloaded lobby report business events. Each event fans out, in this order, to
// `Singular` (only when the packaging configuration holds a Singular key and secret), to
// `FireBase` (always) and, for three events, to the Meta conversion events (when the global
// `MetaPixelEvent` exists).
//
// `firstOpen` and `startTrial` are sent once per installation: each sets its user-defaults
// flag before anything is sent, so an event that a back-end drops is never sent again.
#include <memory>
#include <string>

#include "launcherkit/sdk/FireBase.h"
#include "launcherkit/sdk/SdkCall.h"
#include "launcherkit/sdk/Singular.h"

namespace lk {

class ModuleCache;

inline constexpr const char* kSdkModule = "launcherkit.src.sdk.Sdk";
inline constexpr const char* kSdkModulePrefix = "launcherkit.src.sdk.";
inline constexpr const char* kSdkSlot = "Sdk";
inline constexpr const char* kFirstOpenSentKey = "FIRST_OPEN_SENT";
inline constexpr const char* kStartTrialSentKey = "StartTrial_Sent";

class Sdk {
 public:
  // Loads the Meta module, then makes the back-ends; Singular is initialised with the
  // packaging configuration's key and secret when both are there and not empty.
  Sdk();

  // Drops every "launcherkit.src.sdk." module, so that the next Sdk loads them afresh. This
  // instance and the Meta functions already defined stay as they are.
  void unload();

  void login(const sdk::Value& user_id);
  void registerCompleted();
  void firstPurchase(const sdk::Value& amount);
  void purchase(const sdk::Value& amount);
  void firstOpen();
  void refund(const sdk::Value& amount);
  void safeWithdraw(const sdk::Value& amount);
  void safeDeposit(const sdk::Value& amount);
  void startTrial();

  std::shared_ptr<Singular> singular;  // nothing without key and secret
  std::shared_ptr<FireBase> firebase;
};

// Registers the modules of the analytics back-ends (Sdk, Singular, FireBase and MetaPixel).
void registerSdkModules(ModuleCache& cache);

}  // namespace lk
