/*
 * Runs HTTP requests through curl's multi interface without blocking the frame. send sets up a
 * transfer and queues it; poll, registered with the host loop, drives curl, marks transfers that
 * ended or passed their deadline, and then hands each response to its callback. A request that
 * could not be set up is queued as well, so its failure arrives through poll and not inside send.
 * Aborting only marks a request and drops its callback; the curl handle is released by a later
 * poll or the destructor.
 */
#include "platform/http/HttpClient.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/select.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/JsonDecode.h"
#include "platform/Report.h"

namespace lk {

namespace {

// curl's own limit lies this far behind the clock's deadline: the clock decides, curl only
// steps in should the clock never reach the deadline.
constexpr int64_t kBackstopExtraMs = 5000;
// One day; in milliseconds with the backstop added this is 86405000, which still fits a 32-bit
// long.
constexpr double kMaxTimeoutSecs = 24 * 3600;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Stricter than HTTP's own token rule: letters, digits, "-" and "_" only, so a name with a space,
// colon or line break is refused.
bool isToken(const std::string& s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// A line break in a value would begin another header, and a zero byte would cut the value short,
// since curl takes it as a C string.
bool hasLineBreak(const std::string& s) {
  return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos;
}

}  // namespace

std::string HttpRequest::loggableUrl() const {
  return spec_.urlLogging == UrlLogging::Shown ? spec_.url : std::string("(url hidden)");
}

// Does nothing once the request has completed, even from inside its own callback, because
// readyState_ is 4 by then.
void HttpRequest::abort() {
  if (readyState_ == 4 || aborted_) return;
  aborted_ = true;
  readyState_ = 0;
  onComplete_ = nullptr;
}

// The curl side of the client. curl holds the address of each Transfer as private data and write
// target, so they live behind unique_ptr and can change vectors without moving in memory.
struct HttpClient::Impl {
  struct Transfer {
    HttpRequestRef req;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    size_t maxBody = 0;
    bool tooLarge = false;
    bool refused = false;  // the body receiver refused a piece
    bool paused = false;   // the body receiver asked to wait
    char errbuf[CURL_ERROR_SIZE] = {};
    std::string setupError;  // set: the request fails at the next phase without a transfer
    bool finished = false;
    CURLcode result = CURLE_OK;
    bool timedOut = false;
  };

  CURLM* multi = nullptr;
  std::vector<std::unique_ptr<Transfer>> active;
  std::string caBundle;
  size_t maxBody = kDefaultMaxBodyBytes;

  // curl calls this for each piece of the body; returning n accepts it. With a receiver set, the
  // piece goes there, body stays empty and maxBody is not applied.
  static size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (const auto& sink = t->req->requestSpec().onBody) {
      switch (sink(std::string_view(data, n))) {
        case HttpRequestSpec::Take::kTaken:
          return n;
        case HttpRequestSpec::Take::kPause:
          t->paused = true;
          return CURL_WRITEFUNC_PAUSE;
        case HttpRequestSpec::Take::kRefuse:
          t->refused = true;
          return 0;
      }
    }
    // Tested before appending: with maxBody 10 and 8 bytes held, a piece of 2 is kept and a piece
    // of 3 ends the transfer.
    if (t->body.size() + n > t->maxBody) {
      t->tooLarge = true;
      return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
    t->body.append(data, n);
    return n;
  }

  // May run twice for one Transfer, after a failed setup and again in poll, so the pointers are
  // nulled. The handle must leave the multi before its cleanup, and the header list is freed only
  // after the handle that uses it.
  void release(Transfer& t) {
    if (t.easy) {
      curl_multi_remove_handle(multi, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    curl_slist_free_all(t.headers);
    t.headers = nullptr;
    if (t.req) t.req->easy_ = nullptr;
  }

  // Returns the reason for a failure, or an empty text. A failure can leave a handle and headers
  // behind, which send then releases.
  std::string setUp(Transfer& t) {
    const HttpRequestSpec& requestSpec = t.req->requestSpec();
    if (!isToken(requestSpec.method)) return "bad method";
    for (const auto& [name, value] : requestSpec.headers)
      if (!isToken(name) || hasLineBreak(value)) return "bad request header";
    t.easy = curl_easy_init();
    if (!t.easy) return "cannot create a transfer";
    CURL* e = t.easy;
    double secs = std::min(t.req->requestSpec().timeoutSecs, kMaxTimeoutSecs);
    // Written this way so that NaN, like zero and negative values, takes the default; 1.5 seconds
    // becomes 1500 ms.
    if (!(secs > 0)) secs = kDefaultTimeoutSecs;
    const auto timeoutMs = static_cast<int64_t>(std::llround(secs * 1000.0));
    t.req->deadlineMs_ = clock().steadyMs() + timeoutMs;

    // poll reads this back to find the Transfer that belongs to a finished handle.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, requestSpec.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // Redirects are held to the same two schemes as the first URL, so a server cannot lead the
    // client to a file URL.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caBundle.c_str());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs + kBackstopExtraMs));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs + kBackstopExtraMs));

    const std::string& m = requestSpec.method;
    if (m == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      // Setting the fields is what makes curl issue a POST, so a POST sets them even for an empty
      // body; other methods do so only when they carry one and get their name through
      // CUSTOMREQUEST.
      if (m == "POST" || !requestSpec.body.empty()) {
        // The size has to come before COPYPOSTFIELDS, which copies that many bytes; without it the
        // copy would end at the first zero byte.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestSpec.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, requestSpec.body.c_str());
      }
      if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }

    // Without this curl holds a larger body back for up to a second waiting for
    // "100 Continue", which many servers never send.
    t.headers = curl_slist_append(t.headers, "Expect:");
    for (const auto& [name, value] : requestSpec.headers)
      t.headers = curl_slist_append(t.headers, (name + ": " + value).c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

    if (curl_multi_add_handle(multi, e) != CURLM_OK) return "cannot start the transfer";
    t.req->easy_ = e;
    return {};
  }

  // Must run before release, as the status is read from the handle. Setup errors and timeouts are
  // tested first because both can leave result at CURLE_OK, which would otherwise pass for
  // success.
  HttpResponse responseFor(Transfer& t) {
    HttpResponse r;
    r.readyState = 4;
    if (!t.setupError.empty()) {
      r.error = t.setupError;
      return r;
    }
    if (t.timedOut || t.result == CURLE_OPERATION_TIMEDOUT) {
      r.timedOut = true;
      r.error = "timed out";
      return r;
    }
    if (t.result != CURLE_OK) {
      // In the first two cases curl knows only of a write error, so the flags supply the real
      // reason. curl's detailed text can name the host, so it is used only when the URL may be
      // shown.
      if (t.tooLarge)
        r.error = "response body larger than " + std::to_string(t.maxBody) + " bytes";
      else if (t.refused)
        r.error = "the receiver refused the body";
      else if (t.req->requestSpec().urlLogging == UrlLogging::Shown && t.errbuf[0])
        r.error = t.errbuf;
      else
        r.error = curl_easy_strerror(t.result);
      return r;
    }
    // A status such as 404 also ends up here: curl counts it as a completed transfer, and the
    // caller gets its status and body.
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    r.status = code;
    r.body = std::move(t.body);
    if (t.req->requestSpec().responseType == HttpResponseType::Json) {
      r.json = parseJsonText(r.body);
    }
    return r;
  }
};

HttpClient::HttpClient(HostLoop& loop) : impl_(std::make_unique<Impl>()), loop_(loop) {
  globalInit();
  // Null if curl cannot create it; send then gives each request a setup error.
  impl_->multi = curl_multi_init();
  sourceId_ = loop_.addCompletionSource("http", [this] { poll(); });
  ioWait_ = IoWaitRegistration(
      [this](std::vector<pollfd>& fds, int& timeoutMs) { addWaitDescriptors(fds, timeoutMs); });
}

HttpClient::~HttpClient() {
  // The source goes first so the loop no longer polls this client. Pending requests then lose
  // their callbacks, and the easy handles leave the multi before it is cleaned up.
  loop_.removeCompletionSource(sourceId_);
  abortAll();
  for (auto& t : impl_->active) impl_->release(*t);
  impl_->active.clear();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
  impl_->multi = nullptr;
}

HttpRequestRef HttpClient::send(HttpRequestSpec requestSpec, HttpRequest::Callback onComplete) {
  auto req = std::make_shared<HttpRequest>(std::move(requestSpec), std::move(onComplete));
  req->readyState_ = 1;
  auto t = std::make_unique<Impl::Transfer>();
  // Shared ownership keeps the request alive until it is done, even if the caller drops the
  // returned reference.
  t->req = req;
  t->maxBody = impl_->maxBody;
  if (!impl_->multi)
    t->setupError = "no HTTP engine";
  else
    t->setupError = impl_->setUp(*t);
  if (!t->setupError.empty()) impl_->release(*t);
  impl_->active.push_back(std::move(t));
  return req;
}

void HttpClient::poll() {
  auto& active = impl_->active;
  // Aborted requests leave first: their connections close and nothing of them is reported.
  std::erase_if(active, [this](const std::unique_ptr<Impl::Transfer>& t) {
    if (!t->req->isAborted()) return false;
    impl_->release(*t);
    return true;
  });
  if (active.empty()) return;

  // Transfers whose receiver asked to wait get their held piece again; it may pause them
  // once more.
  for (auto& t : active) {
    if (t->paused && t->easy) {
      // Cleared before resuming, because curl may call onData from within curl_easy_pause and a
      // new pause set there must not be overwritten.
      t->paused = false;
      curl_easy_pause(t->easy, CURLPAUSE_CONT);
    }
  }
  int running = 0;
  curl_multi_perform(impl_->multi, &running);
  int left = 0;
  // Results are only copied here; releasing a handle now would invalidate msg.
  while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Impl::Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    if (!t) continue;
    t->finished = true;
    t->result = msg->data.result;
  }
  const int64_t now = clock().steadyMs();
  for (auto& t : active) {
    // A transfer that curl finished in this poll keeps its result even if its deadline has also
    // passed.
    if (t->finished) continue;
    // Comes before the deadline test, since a setup that failed early never set a deadline.
    if (!t->setupError.empty()) {
      t->finished = true;
    } else if (now >= t->req->deadlineMs_) {
      t->finished = true;
      t->timedOut = true;
    }
  }

  // Take the finished transfers out before any callback runs: a callback may send new
  // requests or abort others.
  std::vector<std::unique_ptr<Impl::Transfer>> done;
  for (auto& t : active)
    if (t->finished) done.push_back(std::move(t));
  std::erase(active, nullptr);

  for (auto& t : done) {
    HttpRequestRef req = t->req;
    // A callback earlier in this loop may have aborted this request.
    if (req->isAborted()) {
      impl_->release(*t);
      continue;
    }
    HttpResponse response = impl_->responseFor(*t);
    impl_->release(*t);
    req->readyState_ = 4;
    if (response.status == 0) {
      const auto& requestSpec = req->requestSpec();
      platformLog("http: " + requestSpec.method + " " + req->loggableUrl() + " failed: " + response.error);
    }
    // Taken out of the request so that a callback which captures its own request does not keep
    // both alive.
    HttpRequest::Callback cb = std::move(req->onComplete_);
    req->onComplete_ = nullptr;
    if (!cb) continue;
    // An exception is reported and the loop goes on, so the other finished requests still get
    // their answers.
    try {
      cb(response);
    } catch (...) {
      platformError(std::current_exception());
    }
  }
}

// Only waits; poll must follow to move the transfers on. A negative maxMs counts as 0.
void HttpClient::waitForActivity(int maxMs) {
  if (impl_->active.empty() || !impl_->multi) return;
  curl_multi_poll(impl_->multi, nullptr, 0, std::max(0, maxMs), nullptr);
}

// Adds curl's sockets to the caller's wait list and may lower timeoutMs: from 16 to 5 if curl has
// work due in 5 ms, or to 1 if there is no socket to watch.
void HttpClient::addWaitDescriptors(std::vector<pollfd>& fds, int& timeoutMs) {
  if (impl_->active.empty() || !impl_->multi) return;
  fd_set readSet, writeSet, errorSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&errorSet);
  int maxFd = -1;
  curl_multi_fdset(impl_->multi, &readSet, &writeSet, &errorSet, &maxFd);
  for (int fd = 0; fd <= maxFd; ++fd) {
    short events = 0;
    if (FD_ISSET(fd, &readSet)) events |= POLLIN;
    if (FD_ISSET(fd, &writeSet)) events |= POLLOUT;
    if (FD_ISSET(fd, &errorSet)) events |= POLLPRI;
    if (events) fds.push_back(pollfd{fd, events, 0});
  }
  long curlMs = -1;
  curl_multi_timeout(impl_->multi, &curlMs);
  // curl has work of its own due (a name lookup on its thread, a retry) or names no socket
  // yet: keep the wait short so the next frame comes soon.
  if (curlMs >= 0 && curlMs < timeoutMs) timeoutMs = static_cast<int>(curlMs);
  if (maxFd < 0 && timeoutMs > 1) timeoutMs = 1;
}

// Leaves out aborted requests, which stay in active until the next poll.
size_t HttpClient::activeCount() const {
  return static_cast<size_t>(
      std::count_if(impl_->active.begin(), impl_->active.end(),
                    [](const std::unique_ptr<Impl::Transfer>& t) { return !t->req->isAborted(); }));
}

void HttpClient::abortAll() {
  for (auto& t : impl_->active) t->req->abort();
}

// Like the body limit below, this affects only requests sent afterwards, since each transfer takes
// its settings in send.
void HttpClient::setCaBundlePath(std::string path) { impl_->caBundle = std::move(path); }
const std::string& HttpClient::caBundlePath() const { return impl_->caBundle; }
void HttpClient::setMaxBodyBytes(size_t bytes) { impl_->maxBody = bytes; }

HttpClient& httpClient() { return host().http; }

}  // namespace lk
