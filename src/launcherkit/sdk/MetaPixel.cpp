/*
 * Sends app events with the device's public address to the conversions endpoint. `load` reads the
 * configuration and publishes two global functions that share one object. An event goes straight
 * to `upload` once the address is known; before that it is queued and a lookup is started, whose
 * end sends or drops the queue. Pending HTTP callbacks hold the object too, so it lives until they
 * have run.
 */
#include "launcherkit/sdk/MetaPixel.h"

#include <any>
#include <cmath>

#include "platform/Clock.h"
#include "platform/fs/FileUtils.h"
#include "platform/http/HttpClient.h"
#include "runtime/Dump.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"

namespace lk {

namespace {

constexpr const char* kConfigFile = "bootstrap/src/BuildConfig.json";

// Ready state 4 means the exchange is finished. Statuses 200 to 206 count as success, so a 204
// without a body does as well.
bool succeeded(const HttpResponse& r) {
  return r.readyState == 4 && r.status >= 200 && r.status <= 206;
}

// A missing key, a value of another type and an empty string all give nullopt, so the caller needs
// one test only.
std::optional<std::string> nonEmptyText(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

MetaPixel::Endpoints& MetaPixel::endpoints() {
  static Endpoints e;
  return e;
}

std::shared_ptr<MetaPixel> MetaPixel::load() {
  // The constructor is private, so `make_shared` cannot be used here. The object must be held by a
  // shared_ptr before a request is sent, because the requests call `shared_from_this`.
  std::shared_ptr<MetaPixel> self(new MetaPixel());
  auto& fu = fileUtils();
  if (fu.isFileExist(kConfigFile)) {
    auto text = fu.getStringFromFile(kConfigFile);
    auto cfg = text ? decodeJson(*text) : std::nullopt;
    if (cfg && cfg->is_object()) {
      auto pixel = nonEmptyText(*cfg, "PIXEL_ID");
      auto token = nonEmptyText(*cfg, "PIXEL_ACCESS_TOKEN");
      // Both values are needed. Otherwise `eventsUrl_` stays empty, which is what `eventsOn`
      // tests, while `GetMyIp` works all the same.
      if (pixel && token) {
        self->token_ = *token;
        self->eventsUrl_ =
            endpoints().graphBaseUrl + "/v14.0/" + *pixel + "/events?access_token=" + *token;
      }
    }
  }
  // The globals hold the state, so it outlives a drop of the module from the cache.
  env().set(kMetaPixelEventSlot,
            std::make_shared<MetaPixelEventFn>(
                [self](const std::string& type, std::optional<std::string> source) {
                  self->MetaPixelEvent(type, std::move(source));
                }));
  env().set(kGetMyIpSlot, std::make_shared<GetMyIpFn>([self](std::function<void()> onSuccess) {
              self->GetMyIp(std::move(onSuccess));
            }));
  return self;
}

std::string MetaPixel::loggable(const std::string& text) const {
  // An empty token would be found at every position and the loop below would never end.
  if (token_.empty()) return text;
  std::string out = text;
  for (size_t at = out.find(token_); at != std::string::npos; at = out.find(token_, at))
    out.replace(at, token_.size(), "***");
  return out;
}

// A lookup started here stores the address but touches neither `lookupRunning_` nor the queue.
// Events already waiting go out when their own lookup ends, even if that one failed, because only
// `ip_` is checked then.
void MetaPixel::GetMyIp(std::function<void()> onSuccess) { lookUp(std::move(onSuccess), {}); }

void MetaPixel::lookUp(std::function<void()> onSuccess, std::function<void()> onEnd) {
  HttpRequestSpec requestSpec;
  requestSpec.method = "GET";
  requestSpec.url = endpoints().ipLookupBaseUrl + "/json/?fields=61439";
  requestSpec.headers = {{"Accept", "application/json"}};
  requestSpec.responseType = HttpResponseType::Json;
  httpClient().send(std::move(requestSpec), [self = shared_from_this(), onSuccess = std::move(onSuccess),
                                      onEnd = std::move(onEnd)](const HttpResponse& r) {
    dump(r.body, " ** response ** ");
    if (succeeded(r)) {
      auto v = r.body.empty() ? std::nullopt : decodeJson(r.body);
      if (v && v->is_object() && v->contains("query")) {
        const Json& q = (*v)["query"];
        // An address that is not a JSON string is kept in its encoded form.
        self->ip_ = q.is_string() ? q.get<std::string>() : encodeJson(q);
        logLine("get ip success:" + *self->ip_);
        // Runs after `ip_` is stored and before `onEnd`, and only when an address was found.
        if (onSuccess) onSuccess();
      }
    } else {
      logLine("get my ip failed.");
    }
    // Outside the success branch on purpose: the event queue relies on it to reset
    // `lookupRunning_`, and without that no later event could start a lookup.
    if (onEnd) onEnd();
  });
}

void MetaPixel::MetaPixelEvent(const std::string& type, std::optional<std::string> actionSource) {
  if (!eventsOn()) return;
  if (!ip_) {
    logLine("unkown ip, start fetch ip");
    // Only the type is queued, so a source given by the caller is not kept for a waiting event.
    waiting_.push_back(type);
    if (lookupRunning_) return;
    lookupRunning_ = true;
    lookUp({}, [self = shared_from_this()] {
      self->lookupRunning_ = false;
      // The list is taken out before the loop, so the calls below cannot change the list being
      // walked. The `clear` gives the moved-from vector a definite state.
      auto waiting = std::move(self->waiting_);
      self->waiting_.clear();
      // Without an address the waiting events are dropped; the next event asks again.
      if (!self->ip_) return;
      for (const auto& t : waiting) self->MetaPixelEvent(t);
    });
    return;
  }
  upload(type, actionSource.value_or("app"));
}

// Needs `ip_` to be set, since it is dereferenced without a test; `MetaPixelEvent` sees to that.
void MetaPixel::upload(const std::string& type, const std::string& source) {
  Json event = {
      {"event_name", type},
      {"event_time", static_cast<int64_t>(std::floor(clock().wallSeconds()))},
      {"action_source", source},
      {"user_data",
       {{"em", Json::array({""})}, {"ph", Json::array({""})}, {"client_ip_address", *ip_}}},
  };
  // A fixed value, whatever the amount deposited.
  if (type == "Purchase") event["custom_data"] = {{"currency", "USD"}, {"value", 0.5}};
  // The endpoint is given an array, here always with one event.
  Json payload = Json::array({event});
  const std::string text = encodeJson(payload);
  dump(payload, " ** MetaPixelEvent ** ");

  HttpRequestSpec requestSpec;
  requestSpec.method = "POST";
  requestSpec.url = eventsUrl_;
  requestSpec.urlLogging = UrlLogging::Hidden;  // the access token is in the query
  requestSpec.headers = {{"Accept", "application/json"}};
  requestSpec.responseType = HttpResponseType::Json;
  requestSpec.body = "data=" + text;  // not URL-encoded: the endpoint takes the JSON as it is
  httpClient().send(std::move(requestSpec),
                    [self = shared_from_this(), type, source, text](const HttpResponse& r) {
                      // The answer is filtered before it is logged, because it could repeat the
                      // token.
                      dump(self->loggable(r.body), " ** response ** ");
                      if (succeeded(r)) {
                        logLine("MetaPixelEvent, upload success:" + text);
                      } else if (source == "app") {
                        logLine("MetaPixelEvent, upload failed, try website again。" + text);
                        // The second attempt has the source "website", so another failure ends in
                        // the last branch and there is no third. The event is built anew and gets
                        // a new `event_time`.
                        self->upload(type, "website");
                      } else {
                        logLine("MetaPixelEvent, upload failed" + text);
                      }
                    });
}

void registerMetaPixelModule(ModuleCache& cache) {
  cache.registerLoader(kMetaPixelModule,
                       [](const std::string&) { return std::any(MetaPixel::load()); });
}

}  // namespace lk
