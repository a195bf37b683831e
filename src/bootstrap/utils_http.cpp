// The HTTP GET of the shell's utils.
#include <utility>

#include "bootstrap/utils.h"
#include "platform/http/HttpClient.h"
#include "runtime/Traceback.h"

namespace lk::utils {

namespace {
constexpr double kTimeoutSecs = 4;

// A function-local static is built at first use, so code running during static initialisation can
// already reach it. Empty means that no replacement is set.
ReqHttpDataFn& slot() {
  static ReqHttpDataFn fn;
  return fn;
}
}  // namespace

void shell_req_http_data(const std::string& url, const HttpSuccessFn& on_success,
                         const HttpFailedFn& on_failed) {
  HttpRequestSpec requestSpec;
  requestSpec.method = "GET";
  requestSpec.url = url;
  requestSpec.timeoutSecs = kTimeoutSecs;
  requestSpec.responseType = HttpResponseType::Json;
  // The callbacks are copied into the completion, because the caller's references may be gone by
  // the time it runs.
  httpClient().send(std::move(requestSpec), [on_success, on_failed](const HttpResponse& r) {
    protectedCall([&] {
      if (r.readyState == 4 && r.status >= 200 && r.status <= 206) {
        if (on_success) on_success(r.body);
      } else if (on_failed) {
        on_failed();
      }
    });
  });
}

void req_http_data(const std::string& url, const HttpSuccessFn& on_success,
                   const HttpFailedFn& on_failed) {
  ReqHttpDataFn fn = get_req_http_data();  // the function may swap itself while it runs
  fn(url, on_success, on_failed);
}

ReqHttpDataFn get_req_http_data() {
  // Falls back rather than returning an empty function, so `req_http_data` can call the result
  // unchecked.
  if (slot()) return slot();
  return shell_req_http_data;
}

void set_req_http_data(ReqHttpDataFn fn) { slot() = std::move(fn); }

}  // namespace lk::utils
