/*
 * Turns the server's data frames into typed messages and back: the constructor makes `onData` the
 * server's data handler, which decodes a body and picks the handler by type name, while `send` and
 * `answer` encode the other way.
 */
#include "devserver/lib/LoginService.h"

#include "catalog/ObjMgr.h"
#include "platform/net/WireData.h"

namespace lk::devserver {

LoginService::LoginService(LoginServer& server, std::shared_ptr<TypeRegistry> registry)
    : server_(server), registry_(std::move(registry)) {
  server_.setDataHandler(
      [this](ServerConnection& conn, const net::Frame& f) { onData(conn, f); });
}

void LoginService::onData(ServerConnection& conn, const net::Frame& f) {
  WireData d{std::span<const uint8_t>(f.body)};
  ObjMgr om(registry_);
  ReadResult r = om.ReadFrom(d);
  if (r.code != 0) {
    unreadable_.push_back(r.code);
    return;
  }
  // The callback gives only a reference, so the owning pointer is looked up by address; a request
  // can then outlive its connection.
  std::weak_ptr<ServerConnection> weak;
  for (const auto& c : server_.connections())
    if (c.get() == &conn) weak = c;
  Request req{weak, f.service, f.serial, r.object};
  received_.push_back(req);
  auto it = handlers_.find(r.object->typeName());
  if (it == handlers_.end()) {
    unhandled_.push_back(req);
    return;
  }
  it->second(req);
}

bool LoginService::send(ServerConnection& conn, uint32_t serviceId, int32_t serial,
                        const MessagePtr& msg) {
  WireData d;
  ObjMgr om(registry_);
  om.WriteTo(d, msg);
  return conn.sendData(serviceId, serial, d.bytes());
}

// Negating the serial pairs the answer with its request: -7 is answered on 7. False when the
// connection has gone meanwhile.
bool LoginService::answer(const Request& req, const MessagePtr& reply,
                          std::optional<uint32_t> serviceId) {
  auto conn = req.conn.lock();
  if (!conn) return false;
  return send(*conn, serviceId.value_or(req.serviceId), -req.serial, reply);
}

}  // namespace lk::devserver
