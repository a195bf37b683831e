#pragma once
// Messages on top of the login-server stand-in: requests are read with the project's
// serialiser and handed to a table of handlers by message type name; replies, pushes and
// the server's own requests are written the same way.
//
// A handler answers at once, later (through LoginServer::after), from another service, or
// not at all; the stand-in does exactly what it is told, so tests can play every kind of
// server. Packages that do not read, and requests no handler takes, are kept for the test.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/Message.h"
#include "catalog/TypeRegistry.h"
#include "devserver/lib/LoginServer.h"

namespace lk::devserver {

class LoginService {
 public:
  struct Request {
    std::weak_ptr<ServerConnection> conn;
    uint32_t serviceId = 0;
    int32_t serial = 0;  // as it came: -n for a request, 0 for a push, n for an answer
    MessagePtr msg;
  };
  using Handler = std::function<void(const Request& req)>;

  explicit LoginService(LoginServer& server,
                        std::shared_ptr<TypeRegistry> registry = typeRegistry());

  void on(const std::string& typeName, Handler h) { handlers_[typeName] = std::move(h); }

  // Writes `msg` and sends it as one package on (service, serial).
  bool send(ServerConnection& conn, uint32_t serviceId, int32_t serial, const MessagePtr& msg);
  // The answer to `req`: serial n for a request sent with -n, on the request's service
  // unless `serviceId` says otherwise.
  bool answer(const Request& req, const MessagePtr& reply,
              std::optional<uint32_t> serviceId = std::nullopt);
  bool push(ServerConnection& conn, const MessagePtr& msg, uint32_t serviceId = 0) {
    return send(conn, serviceId, 0, msg);
  }

  // Requests, pushes and answers that came in, in order (echoes never reach here).
  const std::vector<Request>& received() const { return received_; }
  const std::vector<Request>& unhandled() const { return unhandled_; }
  // Read codes of the packages that did not read.
  const std::vector<int>& unreadable() const { return unreadable_; }

 private:
  void onData(ServerConnection& conn, const net::Frame& f);

  LoginServer& server_;
  std::shared_ptr<TypeRegistry> registry_;
  std::map<std::string, Handler> handlers_;
  std::vector<Request> received_;
  std::vector<Request> unhandled_;
  std::vector<int> unreadable_;
};

}  // namespace lk::devserver
