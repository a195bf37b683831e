#pragma once
// A small HTTP server on loopback for tests, on cpp-httplib.
//
// It listens on 127.0.0.1 on a port the system picks, on a thread of its own, from
// construction until destruction. The test sets routes (method + exact path) that answer
// with a fixed reply or a handler's reply; an unknown route gets 404. Every request is
// recorded when it arrives. A reply can also:
// - hang: the handler waits until the test calls `releaseHung()` (or the server stops), so
//   a client sees a server that accepted the request and says nothing;
// - drop: the status line and headers go out, then the connection is closed mid-body.
// Handlers run on the server's threads; they must only touch what they own or lock.
// With `Tls` set the server speaks HTTPS with the given certificate and key.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lk::test {

class TestHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string body{};
    std::multimap<std::string, std::string> headers;   // names as sent
    std::multimap<std::string, std::string> params{};  // the query's parameters, decoded
    std::string header(const std::string& name) const;
  };
  enum class Mode { Answer, Hang, Drop };
  struct Reply {
    int status = 200;
    std::string body{};
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers{};
    Mode mode = Mode::Answer;
  };
  using Handler = std::function<Reply(const Request&)>;
  struct Tls {
    std::string certPath;
    std::string keyPath;
  };

  TestHttpServer();
  explicit TestHttpServer(const Tls& tls);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  void route(const std::string& method, const std::string& path, Handler handler);
  void route(const std::string& method, const std::string& path, Reply reply);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path (https with Tls).
  std::string url(const std::string& path) const;

  std::vector<Request> requests() const;
  size_t requestCount() const;
  // Handlers waiting in Mode::Hang right now.
  size_t hangingCount() const;
  // Lets every handler waiting now answer with its reply.
  void releaseHung();
  // Stops listening and lets hanging handlers go; the destructor calls it.
  void stop();

 private:
  void start();
  void handle(const httplib::Request& in, httplib::Response& out);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::vector<Request> requests_;
  size_t hanging_ = 0;
  uint64_t releaseGeneration_ = 0;
  bool stopping_ = false;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed again).
int unusedLoopbackPort();

}  // namespace lk::test
