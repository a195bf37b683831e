#pragma once
// `TranslatePatch` (module "launcherkit.src.login.TranslatePatch"): holds back, for 30
// seconds once per installation, the requests to the remote translation service's
// "/api/getTranslate" that go through the shell's HTTP GET (`utils::req_http_data`).
//
// Loading the module:
// 1. does nothing more when the user-defaults boolean "_PATCH_FOR_GETTRANSLATE_" is true;
// 2. stores true under it at once, so the patch runs at most once per installation, also
//    when the app ends within the 30 seconds;
// 3. starts a pooled task that, at its first run, puts a filter in place of the shell's HTTP
//    GET, sleeps 30 seconds (1800 frames) and puts the previous function back.
// The filter drops a URL that contains the service's host name followed by
// "/api/getTranslate", printing "PATCHED TRASNLATE, quit it.", without a request and without
// calling either callback; every other URL goes to the previous function unchanged. The
// module stays in the module cache, so loading it again in the same run does nothing.
//
// The host name is a build setting (CMake cache variable LK_TRANSLATE_SERVICE_HOST).
#include <string>

namespace lk {

inline constexpr const char* kTranslatePatchModule = "launcherkit.src.login.TranslatePatch";
inline constexpr const char* kTranslatePatchKey = "_PATCH_FOR_GETTRANSLATE_";

const std::string& translateServiceHost();
void registerTranslatePatchModule();

}  // namespace lk
