/*
 * Runs an HTTP or HTTPS server on a free loopback port, records the requests that reach handle()
 * and answers them from a table keyed by method and path. Tests change routes and read records
 * while server threads run handle(), so one mutex guards the routes, the records and the hang
 * state. A condition variable on that mutex holds hung replies until releaseHung() or stop() wakes
 * them.
 */
#include "support/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace lk::test {

// Header names are compared without regard to case, as HTTP has them; a missing header reads as
// empty.
std::string TestHttpServer::Request::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()) { start(); }

TestHttpServer::TestHttpServer(const Tls& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.certPath.c_str(), tls.keyPath.c_str())),
      tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("test server: bad certificate or key");
  start();
}

void TestHttpServer::start() {
  // One request per connection: a kept-alive connection would hold the server's stop back
  // until its idle time-out.
  server_->set_keep_alive_max_count(1);
  // Allows bodies of up to 64 MiB (64 * 1048576 bytes).
  server_->set_payload_max_length(64u << 20);
  auto h = [this](const httplib::Request& in, httplib::Response& out) { handle(in, out); };
  server_->Get(".*", h);
  server_->Post(".*", h);
  server_->Put(".*", h);
  server_->Delete(".*", h);
  server_->Patch(".*", h);
  server_->Options(".*", h);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  // The socket listens already; connections made before the thread accepts wait in the
  // backlog. Wait for the accept loop so that stop() cannot miss it.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
}

TestHttpServer::~TestHttpServer() { stop(); }

// Hung handlers are woken before the join, because the listening thread waits for its handlers and
// one still hanging would block it for ever. After an explicit stop() the destructor calls this
// again and finds no thread to join.
void TestHttpServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestHttpServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  // A later route for the same method and path replaces the earlier one.
  routes_[{method, path}] = std::move(handler);
}

void TestHttpServer::route(const std::string& method, const std::string& path, Reply reply) {
  route(method, path, [reply](const Request&) { return reply; });
}

std::vector<TestHttpServer::Request> TestHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

size_t TestHttpServer::requestCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_.size();
}

size_t TestHttpServer::hangingCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return hanging_;
}

void TestHttpServer::releaseHung() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++releaseGeneration_;
  }
  cv_.notify_all();
}

void TestHttpServer::handle(const httplib::Request& in, httplib::Response& out) {
  Request req{in.method, in.path, in.body, {}};
  for (const auto& [k, v] : in.headers) req.headers.emplace(k, v);
  for (const auto& [k, v] : in.params) req.params.emplace(k, v);
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(req);
    auto it = routes_.find({in.method, in.path});
    // The handler is copied out and run without the lock, so it may itself call route() or
    // requests(), and a slow one does not hold up other requests.
    if (it != routes_.end()) handler = it->second;
  }
  if (!handler) {
    out.status = 404;
    out.set_content("not found", "text/plain");
    return;
  }
  Reply reply = handler(req);
  if (reply.mode == Mode::Hang) {
    std::unique_lock<std::mutex> lock(mu_);
    ++hanging_;
    // Waiting for a changed number frees just the requests hanging at that moment: with 3 noted
    // here, releaseHung() makes it 4 and this one goes on, while a later request notes 4 and waits
    // for the next release.
    const uint64_t gen = releaseGeneration_;
    cv_.wait(lock, [&] { return stopping_ || releaseGeneration_ != gen; });
    --hanging_;
  }
  out.status = reply.status;
  for (const auto& [k, v] : reply.headers) out.set_header(k, v);
  if (reply.mode == Mode::Drop) {
    // The provider fails on its first call, so the response breaks off before its body is
    // complete.
    out.set_chunked_content_provider(reply.contentType,
                                     [](size_t, httplib::DataSink&) { return false; });
    return;
  }
  out.set_content(reply.body, reply.contentType);
}

// Binding to port 0 lets the system choose a free port, and getsockname() tells which. The socket
// never listens, and nothing reserves the port once it is closed; on failure the result is 1.
int unusedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace lk::test
