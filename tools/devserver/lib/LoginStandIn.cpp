#include "devserver/lib/LoginStandIn.h"

#include <filesystem>

#include "catalog/CatalogueLoader.h"
#include "devserver/lib/DevServer.h"

namespace lk::devserver {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Returns a reference into `o`, or to one shared null when `o` is no object or lacks the key.
// Lookups can therefore be chained through missing levels without checks, but `o` must outlive the
// result. A missing key and an explicit null look the same to callers.
const json& member(const json& o, const char* key) {
  static const json none;
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it == o.end() ? none : *it;
}

std::string text(const json& o, const char* key, const std::string& def = "") {
  const json& v = member(o, key);
  return v.is_string() ? v.get<std::string>() : def;
}

// Only JSON integers count: 1.5 or "5" gives `def`, just as a missing key does.
int64_t number(const json& o, const char* key, int64_t def) {
  const json& v = member(o, key);
  return v.is_number_integer() ? v.get<int64_t>() : def;
}

// A port of the configuration: absent gives `def`; -1 (none), 0 (a free port) and 1 to 65535
// are taken; anything else is refused, with the key named, rather than cut to 16 bits by the
// socket call or replaced by the default.
std::optional<int> portOf(const json& o, const char* key, int def, std::string* error) {
  const json& v = member(o, key);
  if (v.is_null()) return def;
  if (v.is_number_integer() && v.get<int64_t>() == -1 && !v.is_number_unsigned()) return -1;
  if (auto port = portFromJson(v)) return port;
  *error = "\"" + std::string(key) + "\" is " + v.dump() +
           ", not a port (a whole number from 1 to 65535, 0 for a free one or -1 for none)";
  return std::nullopt;
}

// An empty path stays empty instead of becoming the base folder, which lets `create` notice a
// missing certificate or key. With base "/srv", "tls/a.pem" becomes "/srv/tls/a.pem".
std::string pathFrom(const std::string& baseDir, const std::string& p) {
  if (p.empty() || fs::path(p).is_absolute()) return p;
  return (fs::path(baseDir) / p).string();
}

}  // namespace

std::unique_ptr<LoginStandIn> LoginStandIn::create(const json& config, const std::string& baseDir,
                                                   std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "login: " + why;
    return nullptr;
  };
  if (!config.is_object()) return fail("expected an object");
  std::unique_ptr<LoginStandIn> s(new LoginStandIn());
  s->config_ = config;
  LoginServerOptions o;
  o.host = text(config, "host", o.host);
  std::string why;
  auto port = portOf(config, "port", 0, &why);
  auto tlsPort = port ? portOf(config, "tlsPort", -1, &why) : std::nullopt;
  auto enetPort = tlsPort ? portOf(config, "enetPort", -1, &why) : std::nullopt;
  if (!enetPort) return fail(why);
  o.port = *port;
  o.tlsPort = *tlsPort;
  o.enetPort = *enetPort;
  o.certFile = pathFrom(baseDir, text(config, "cert"));
  o.keyFile = pathFrom(baseDir, text(config, "key"));
  if (o.tlsPort >= 0 && (o.certFile.empty() || o.keyFile.empty()))
    return fail("a TLS port needs \"cert\" and \"key\"");
  const std::string root = pathFrom(baseDir, text(config, "catalogues", LK_ASSETS_DIR));
  s->registry_ = std::make_shared<TypeRegistry>();
  CatalogueFiles files({(fs::path(root) / "src").string()});
  CatalogueLoader loader(s->registry_, files);
  CatalogueLoad load = loader.Load(LauncherCatalogueModules());
  if (!load.ok()) return fail("cannot read the catalogues under " + root + ": " + load.error);
  s->nextId_ = number(member(config, "register"), "firstId", s->nextId_);
  s->server_ = std::make_unique<LoginServer>(o);
  s->service_ = std::make_unique<LoginService>(*s->server_, s->registry_);
  s->install();
  return s;
}

// Members are destroyed in reverse order of declaration, so the service goes before the server it
// refers to.
LoginStandIn::~LoginStandIn() = default;

bool LoginStandIn::start(std::string* error) { return server_->start(error); }

MessagePtr LoginStandIn::make(const std::string& typeName) {
  auto t = registry_->find(typeName);
  return t ? t->Create() : nullptr;
}

bool LoginStandIn::silenced(const std::string& typeName) const {
  const json& s = member(config_, "silent");
  if (!s.is_array()) return false;
  for (const auto& v : s)
    if (v.is_string() && v.get<std::string>() == typeName) return true;
  return false;
}

// Without a positive integer "delayMs", which includes rules that are plain strings, `fn` runs
// before this returns. Otherwise it waits in the server's timers, so it must own what it uses; the
// callers capture the request and the finished reply by value.
void LoginStandIn::later(const json& rule, std::function<void()> fn) {
  const int64_t delay = number(rule, "delayMs", 0);
  if (delay > 0)
    server_->after(static_cast<int>(delay), std::move(fn));
  else
    fn();
}

void LoginStandIn::install() {
  // `type` is kept as a bare pointer, which holds because the callers pass string literals. The
  // silent list is consulted per request, and a silenced request still shows in the service's
  // `received()`, since it is recorded before dispatch.
  auto guard = [this](const char* type, void (LoginStandIn::*fn)(const LoginService::Request&)) {
    service_->on(type, [this, type, fn](const LoginService::Request& req) {
      if (silenced(type)) return;
      (this->*fn)(req);
    });
  };
  guard("PKG_Client_Login_GetServerVersionInfo", &LoginStandIn::onVersionInfo);
  guard("PKG_Client_Login_RegisterAccount", &LoginStandIn::onRegister);
  guard("PKG_Client_Login_ClientVerificationFacebook", &LoginStandIn::onFacebook);
  guard("PKG_Client_Lobby_RegisterTempMsgService", &LoginStandIn::onTempService);
}

namespace {
std::string describe(const MessagePtr& reply) {
  if (!reply) return "nothing";
  const std::string& name = reply->typeName();
  if (name == "PKG_Generic_Error")
    return name + " " + std::to_string((*reply)["number"].asInt());
  if (name == "PKG_Login_Client_ServerVersionInfo") {
    // Shortens the text for the trace only; the reply itself keeps its full length.
    const std::string& info = (*reply)["info"].asString();
    return name + " " + (info.size() > 200 ? info.substr(0, 200) + "..." : info);
  }
  return name;
}
}  // namespace

// Builds the reply for a login rule. An integer "error" wins over "info" when a rule has both.
// Whatever is neither an error, "wrong" nor an object with a text "info" counts as acceptance and
// carries the "hotfix" JSON as text, or "{}" when none is configured.
void LoginStandIn::answerRule(const LoginService::Request& req, const json& rule) {
  if (rule.is_string() && rule.get<std::string>() == "silent") {
    trace("  -> no answer");
    return;
  }
  MessagePtr reply;
  if (rule.is_object() && member(rule, "error").is_number_integer()) {
    reply = make("PKG_Generic_Error");
    (*reply)["number"] = number(rule, "error", 0);
    (*reply)["message"] = text(rule, "message", "refused");
  } else {
    reply = make("PKG_Login_Client_ServerVersionInfo");
    std::string info;
    if (rule.is_string() && rule.get<std::string>() == "wrong")
      info = "account_or_password_error";
    else if (rule.is_object() && member(rule, "info").is_string())
      info = text(rule, "info");
    else
      info = member(config_, "hotfix").is_null() ? json::object().dump()
                                                 : member(config_, "hotfix").dump();
    (*reply)["info"] = info;
  }
  trace("  -> " + describe(reply));
  // The reply is complete before any delay starts, so later changes to the configuration do not
  // alter it. If the client leaves during the wait, `answer` finds no connection and sends
  // nothing.
  later(rule, [this, req, reply] { service_->answer(req, reply); });
}

void LoginStandIn::onVersionInfo(const LoginService::Request& req) {
  const Message& m = *req.msg;
  const int64_t type = m["type"].asInt();
  const std::string account = m["account"].asString();
  const std::string password = m["password"].asString();
  trace("PKG_Client_Login_GetServerVersionInfo type " + std::to_string(type) + ", account \"" +
        account + "\"");
  // Stays in force unless a branch below replaces it, so an unknown login type is refused too. It
  // is a copy, not a reference into the configuration.
  json rule = "wrong";
  if (type == 0) {
    rule = member(config_, "guest").is_null() ? json("ok") : member(config_, "guest");
  } else if (type == 1) {
    const json& ids = member(member(config_, "facebook"), "ids");
    // A rule set for the id itself comes first; the token entries are searched only without one.
    if (!member(ids, account.c_str()).is_null()) {
      rule = member(ids, account.c_str());
    } else {
      for (const auto& [token, answer] : member(member(config_, "facebook"), "tokens").items())
        if (!account.empty() && text(answer, "facebook_id") == account) rule = "ok";
    }
  } else if (type == 2 && !account.empty()) {
    // The object check matters for unknown names: their missing password reads as empty text and
    // would equal an empty one sent by the client.
    const json& entry = member(member(config_, "accounts"), account.c_str());
    if (entry.is_object() && text(entry, "password") == password)
      rule = member(entry, "answer").is_null() ? json("ok") : member(entry, "answer");
    // Checked last, so an account registered in this run is accepted with its password whatever
    // the configured entry says.
    auto r = registered_.find(account);
    if (r != registered_.end() && r->second == password) rule = "ok";
  }
  answerRule(req, rule);
}

void LoginStandIn::onRegister(const LoginService::Request& req) {
  const Message& m = *req.msg;
  const std::string name = m["account_name"].asString();
  const std::string password = m["password"].asString();
  const json& reg = member(config_, "register");
  // The first nonzero code wins, so configured refusals come before the field checks, and those
  // before the name check. A request lacking both password and package gets -1, not -2. A
  // configured code of 0 refuses nothing.
  int64_t code = number(reg, "refuse", 0);
  if (!code) code = number(member(reg, "names"), name.c_str(), 0);
  if (!code && (name.empty() || password.empty())) code = -1;
  if (!code && m["packageName"].asString().empty()) code = -2;
  if (!code && m["clientType"].asString().empty()) code = -3;
  if (!code && (registered_.count(name) || !member(member(config_, "accounts"), name.c_str()).is_null()))
    code = -5;
  MessagePtr reply;
  if (code) {
    reply = make("PKG_Generic_Error");
    (*reply)["number"] = code;
    (*reply)["message"] = "registration refused";
  } else {
    // The account is stored before the reply goes out, so with a "delayMs" under "register" it can
    // already log in while the answer is pending.
    const int64_t id = nextId_++;
    registered_[name] = password;
    registeredIds_[name] = id;
    reply = make("PKG_Login_Client_RegisterAccountInfo");
    (*reply)["account_id"] = id;
    (*reply)["username"] = "user" + std::to_string(id);
    (*reply)["account_name"] = name;
  }
  trace("PKG_Client_Login_RegisterAccount \"" + name + "\" -> " + describe(reply));
  later(reg, [this, req, reply] { service_->answer(req, reply); });
}

void LoginStandIn::onFacebook(const LoginService::Request& req) {
  const std::string token = (*req.msg)["token"].asString();
  // An unknown token yields null here, which leads to a reply with state 0 and empty id and name.
  // A configured object without "state" gets 1.
  const json& answer = member(member(member(config_, "facebook"), "tokens"), token.c_str());
  MessagePtr reply;
  if (member(answer, "error").is_number_integer()) {
    reply = make("PKG_Generic_Error");
    (*reply)["number"] = number(answer, "error", 0);
    (*reply)["message"] = "verification refused";
  } else {
    reply = make("PKG_Login_Client_ReceivedVerificationFacebook");
    (*reply)["state"] = answer.is_object() ? number(answer, "state", 1) : 0;
    (*reply)["facebook_id"] = text(answer, "facebook_id");
    (*reply)["facebook_name"] = text(answer, "facebook_name");
  }
  // Only the token's length goes into the trace.
  trace("PKG_Client_Login_ClientVerificationFacebook (a token of " +
        std::to_string(token.size()) + " bytes) -> " + describe(reply));
  later(answer, [this, req, reply] { service_->answer(req, reply); });
}

void LoginStandIn::onTempService(const LoginService::Request& req) {
  const json& cfg = member(config_, "service");
  int64_t id = (*req.msg)["accountid"].asInt();
  std::string name = (*req.msg)["username"].asString();
  if (name.empty()) {
    // A request without a username gets a made-up identity: with nothing configured, the first is
    // 900001, "visitor900001". The counter's increment is an argument, so it happens even when the
    // configuration supplies the id.
    id = number(cfg, "accountid", nextTemp_++);
    name = text(cfg, "username", "visitor" + std::to_string(id));
  }
  if (member(cfg, "error").is_number_integer()) {
    auto refusal = make("PKG_Generic_Error");
    (*refusal)["number"] = number(cfg, "error", 0);
    (*refusal)["message"] = text(cfg, "message", "no temporary account");
    trace("PKG_Client_Lobby_RegisterTempMsgService -> " + describe(refusal));
    service_->answer(req, refusal);
    return;
  }
  auto reply = make("PKG_Lobby_Client_RegisterTempMsgServiceResult");
  (*reply)["accountid"] = id;
  (*reply)["username"] = name;
  (*reply)["url"] = text(cfg, "url", "http://127.0.0.1/upload");
  trace("PKG_Client_Lobby_RegisterTempMsgService -> " + describe(reply) + " " + name);
  service_->answer(req, reply);
  const json& messages = member(cfg, "messages");
  if (!messages.is_array() || messages.empty()) return;
  std::weak_ptr<ServerConnection> weak = req.conn;
  // Messages are copied into the callback and the connection is held weakly, so the push survives
  // configuration changes and lapses if the client has left. The answer above is sent first, even
  // with a delay of 0, because `after` waits for a poll. Ids start at 1 again for each grant.
  server_->after(static_cast<int>(number(cfg, "pushAfterMs", 200)), [this, weak, messages] {
    auto conn = weak.lock();
    if (!conn) return;
    double n = 1;
    for (const auto& m : messages) {
      auto push = make("PKG_Lobby_Client_Message");
      (*push)["Id"] = n++;
      (*push)["content"] = text(m, "content");
      (*push)["auditor"] = text(m, "auditor", "service");
      (*push)["type"] = number(m, "type", 1);
      service_->push(*conn, push);
    }
  });
}

}  // namespace lk::devserver
