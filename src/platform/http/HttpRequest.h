#pragma once
// One HTTP request of the HttpClient, shaped like the XMLHttpRequest the launcher's code was
// written against: the caller fills in method, URL, time-out, headers, body and response
// type, and one completion callback sees the ready state, the status and the body.
//
// States (`readyState`): 1 while the request is under way, 4 once it completed. A request
// that was aborted goes back to 0 and never completes.
// Outcome, as the completion sees it:
// - the server answered: readyState 4, `status` the HTTP status (200, 404, 500, ...), `body`
//   the response body;
// - the transfer failed (refused, reset, bad address, name not found, certificate not
//   trusted) or ran out of time: readyState 4, `status` 0, `error` says why.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lk {

enum class HttpResponseType { Text, Json };

// Whether the URL may appear in log lines. A URL that carries a key, a token or a signature
// in its path or query is marked Hidden by its caller.
enum class UrlLogging { Shown, Hidden };

struct HttpRequestSpec {
  std::string method = "GET";
  std::string url{};
  // Seconds until the completion comes at the latest; 0 or less means the client's default.
  double timeoutSecs = 0;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  HttpResponseType responseType = HttpResponseType::Text;
  UrlLogging urlLogging = UrlLogging::Shown;
  // When set, the body goes here piece by piece as it arrives (on the frame thread, during
  // the completion phase) instead of into the response's `body`, and the client's body size
  // limit does not apply: the receiver bounds what it takes. `kPause` leaves the piece
  // untaken; it comes again in a later phase. `kRefuse` ends the transfer (status 0).
  enum class Take { kTaken, kPause, kRefuse };
  std::function<Take(std::string_view piece)> onBody{};
};

struct HttpResponse {
  int readyState = 0;
  long status = 0;
  std::string body{};
  // With the Json response type: the decoded body, when it is JSON.
  std::optional<nlohmann::json> json{};
  // Why the transfer failed; empty when the server answered.
  std::string error{};
  bool timedOut = false;
};

class HttpClient;

class HttpRequest {
 public:
  using Callback = std::function<void(const HttpResponse&)>;

  HttpRequest(HttpRequestSpec requestSpec, Callback onComplete)
      : spec_(std::move(requestSpec)), onComplete_(std::move(onComplete)) {}

  const HttpRequestSpec& requestSpec() const { return spec_; }
  int readyState() const { return readyState_; }
  bool isDone() const { return readyState_ == 4; }
  bool isAborted() const { return aborted_; }
  // The URL as log lines may show it.
  std::string loggableUrl() const;

  // Stops the request; its callback is never called and is released at once. Nothing
  // happens when it has completed already.
  void abort();

 private:
  friend class HttpClient;
  HttpRequestSpec spec_;
  Callback onComplete_;
  int readyState_ = 0;
  bool aborted_ = false;
  int64_t deadlineMs_ = 0;
  void* easy_ = nullptr;  // the transfer, owned by the client while the request is under way
};

using HttpRequestRef = std::shared_ptr<HttpRequest>;

}  // namespace lk
