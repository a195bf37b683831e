#pragma once
// The asynchronous HTTP client: libcurl's multi interface, pumped once per frame in the host
// loop's completion phase. Nothing here blocks the frame.
//
// Contract:
// - `send` never fails at once and never calls the callback itself: every request that is
//   not aborted completes exactly once, in a later completion phase, on the frame thread.
//   A request that cannot even be set up (bad method, a header with a line break) completes
//   at the next phase with status 0.
// - The completion comes at the latest at the request's time-out, measured on the
//   injectable steady clock (`clock()`), so tests on a VirtualClock time a hanging server
//   out exactly. curl's own time limit stays set, a little later, as a real-time backstop.
//   A request without a time-out gets the client's default (60 s).
// - Certificates are always verified (peer and host name). The CA bundle may be replaced by
//   a setting (`setCaBundlePath`); nothing turns verification off. Only http and https are
//   spoken, redirects included.
// - `abort()` on a request, or destroying the client, ends transfers without calling their
//   callbacks; the callbacks (and what they captured) are released.
// - An exception from a callback is caught and goes to the error handler (Report.h); the
//   other completions of the phase are still delivered.
// - Log lines name a request's URL only when its requestSpec allows it (UrlLogging::Shown).
// - A callback may send and abort requests; it must not drop the client (resetHost) itself.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/HostLoop.h"
#include "platform/IoWait.h"
#include "platform/http/HttpRequest.h"

namespace lk {

class HttpClient {
 public:
  static constexpr double kDefaultTimeoutSecs = 60;
  // A response body larger than this is refused (status 0), so a lying server cannot make
  // the app hold an unbounded body in memory. A request that sets `onBody` holds no body
  // and is bounded by its receiver instead.
  static constexpr size_t kDefaultMaxBodyBytes = 64u << 20;

  // Registers the client's pump as a completion source of `loop`, which must outlive it.
  explicit HttpClient(HostLoop& loop);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpRequestRef send(HttpRequestSpec requestSpec, HttpRequest::Callback onComplete);

  // One completion phase: moves the transfers on and delivers what completed or timed out.
  void poll();
  // Waits up to `maxMs` of real time for network activity of the transfers under way;
  // returns at once when there are none. The frame loop never calls this. The client also
  // names its sockets to `waitForIo` (IoWait.h), which waits for every I/O source at once.
  void waitForActivity(int maxMs);

  // Requests under way (sent, not completed, not aborted).
  size_t activeCount() const;
  // Aborts every request under way.
  void abortAll();

  void setCaBundlePath(std::string path);
  const std::string& caBundlePath() const;
  void setMaxBodyBytes(size_t bytes);

 private:
  void addWaitDescriptors(std::vector<pollfd>& fds, int& timeoutMs);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  HostLoop& loop_;
  HostLoop::SourceId sourceId_ = 0;
  IoWaitRegistration ioWait_;
};

// The client of the running host (`host().http`).
HttpClient& httpClient();

}  // namespace lk
