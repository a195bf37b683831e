/*
 * Answers the report route with a fixed reply and turns the recorded requests back into JSON, one
 * entry for each request, so positions match those in server.requests().
 */
#include "support/TestCollector.h"

namespace lk::test {

TestCollector::TestCollector() {
  server.route("POST", kPath,
               TestHttpServer::Reply{200, R"({"code":0})", "application/json", {}, {}});
}

std::vector<std::optional<nlohmann::json>> TestCollector::records() const {
  std::vector<std::optional<nlohmann::json>> out;
  for (const auto& r : server.requests()) {
    if (r.path != kPath || r.body.rfind("d=", 0) != 0) {
      out.emplace_back();
      continue;
    }
    // With exceptions off, bad JSON gives a discarded value instead of throwing.
    auto j = nlohmann::json::parse(r.body.substr(2), nullptr, false);
    if (j.is_discarded())
      out.emplace_back();
    else
      out.emplace_back(std::move(j));
  }
  return out;
}

}  // namespace lk::test
