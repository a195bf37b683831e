/*
 * Puts a filter in front of the shell's HTTP GET for a limited time. The module loader reads and
 * sets a stored flag, then starts a coroutine whose local guard keeps the old function while a
 * closure stands in its place. The guard must be built before the hook is replaced, or it would
 * save the filter instead of the function to put back.
 */
#include "launcherkit/login/TranslatePatch.h"

#include <any>

#include "bootstrap/utils.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_funcs.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"

#ifndef LK_TRANSLATE_SERVICE_HOST
#define LK_TRANSLATE_SERVICE_HOST "translate.invalid"
#endif

namespace lk {

namespace {

constexpr double kPatchSecs = 30;

// Puts the previous function back when the task ends, also when it is cancelled.
struct Restore {
  utils::ReqHttpDataFn previous;
  ~Restore() { utils::set_req_http_data(previous); }
};

Task<> patchTask() {
  Restore restore{utils::get_req_http_data()};
  const std::string needle = translateServiceHost() + "/api/getTranslate";
  // The closure gets its own copy, since it may be copied out and called after the coroutine frame
  // holding `restore` is gone.
  utils::ReqHttpDataFn previous = restore.previous;
  utils::set_req_http_data([needle, previous](const std::string& url,
                                              const utils::HttpSuccessFn& on_success,
                                              const utils::HttpFailedFn& on_failed) {
    // A substring match: whatever stands before the host or after the path does not matter, but
    // text between the two makes the URL pass through.
    if (url.find(needle) != std::string::npos) {
      print("PATCHED TRASNLATE, quit it.");
      return;
    }
    previous(url, on_success, on_failed);
  });
  co_await SleepSecs(kPatchSecs);
}

std::any loadPatch(const std::string&) {
  if (userDefaults().getBoolForKey(kTranslatePatchKey, false)) return true;
  userDefaults().setBoolForKey(kTranslatePatchKey, true);
  go(patchTask);
  return true;
}

}  // namespace

const std::string& translateServiceHost() {
  static const std::string host = LK_TRANSLATE_SERVICE_HOST;
  return host;
}

void registerTranslatePatchModule() { modules().registerLoader(kTranslatePatchModule, loadPatch); }

}  // namespace lk
