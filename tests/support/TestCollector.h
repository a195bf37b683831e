#pragma once
// A statistics collector on loopback for the report tests: a TestHttpServer that answers
// POST /api/statistical/app, and the records it received, decoded from their "d=" bodies.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/TestHttpServer.h"

namespace lk::test {

class TestCollector {
 public:
  static constexpr const char* kPath = "/api/statistical/app";

  // Answers 200 with a small JSON body unless told otherwise with `server.route`.
  TestCollector();
  // The base URL to give `setStatisticsUrl`.
  std::string baseUrl() const { return server.url(""); }
  // The records received so far; a body that is not "d=" + JSON becomes nothing.
  std::vector<std::optional<nlohmann::json>> records() const;

  TestHttpServer server;
};

}  // namespace lk::test
