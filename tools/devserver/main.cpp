// launcher-devserver: the navigation service, the statistics collector and static files on
// loopback, for the demo and for trying the launcher by hand.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "devserver/lib/DevServer.h"
#include "devserver/lib/LoginStandIn.h"
#include "platform/JsonDecode.h"

namespace {

// The handler does nothing but set this flag, since little else is allowed in a signal handler.
// The wait loop in main polls it every 50 ms and does the shutdown on the main thread.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

void usage() {
  std::puts(
      "usage: launcher-devserver --config FILE [--port N] [--port-file FILE]\n"
      "\n"
      "  --config FILE     the JSON configuration (see README: navigation, statistics, static,\n"
      "                    login)\n"
      "  --port N          listen on port N (1 to 65535, 0: a free one) of the configured host\n"
      "                    (default: the file's, or free)\n"
      "  --port-file FILE  write the port chosen to FILE once the server listens\n"
      "\n"
      "Serves until interrupted (Ctrl-C or SIGTERM).");
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, portFile;
  int port = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--config" && i + 1 < argc) {
      configPath = argv[++i];
    } else if (a == "--port" && i + 1 < argc) {
      auto given = lk::devserver::portFromText(argv[++i]);
      if (!given) {
        std::fprintf(stderr,
                     "launcher-devserver: --port %s is not a port (a whole number from 1 to "
                     "65535, or 0 for a free one)\n",
                     argv[i]);
        return 2;
      }
      port = *given;
    } else if (a == "--port-file" && i + 1 < argc) {
      portFile = argv[++i];
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      std::fprintf(stderr, "launcher-devserver: unknown option %s\n", a.c_str());
      usage();
      return 2;
    }
  }
  if (configPath.empty()) {
    usage();
    return 2;
  }
  std::ifstream in(configPath);
  if (!in) {
    std::fprintf(stderr, "launcher-devserver: cannot read %s\n", configPath.c_str());
    return 1;
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto doc = lk::parseJsonText(text).value_or(nlohmann::json(nlohmann::json::value_t::discarded));
  std::string error;
  auto baseDir = std::filesystem::absolute(configPath).parent_path().string();
  auto config = lk::devserver::DevServerConfig::fromJson(doc, baseDir, &error);
  if (!config) {
    std::fprintf(stderr, "launcher-devserver: %s: %s\n", configPath.c_str(),
                 doc.is_discarded() ? "not JSON" : error.c_str());
    return 1;
  }
  if (port >= 0) config->port = port;

  // The login server, when the configuration has one, serves on a thread of its own.
  std::unique_ptr<lk::devserver::LoginStandIn> login;
  if (doc.is_object() && doc.contains("login")) {
    login = lk::devserver::LoginStandIn::create(doc["login"], baseDir, &error);
    if (login)
      login->setTrace([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      });
    if (!login || !login->start(&error)) {
      std::fprintf(stderr, "launcher-devserver: %s: %s\n", configPath.c_str(), error.c_str());
      return 1;
    }
  }
  std::thread loginThread;
  if (login) loginThread = std::thread([&] { login->server().run(); });

  lk::devserver::DevServer server(*config);
  if (!server.start()) {
    std::fprintf(stderr, "launcher-devserver: cannot listen on %s:%d\n", config->host.c_str(),
                 config->port);
    if (login) {
      login->server().stop();
      loginThread.join();
    }
    return 1;
  }
  if (!portFile.empty()) {
    std::ofstream(portFile) << server.port() << "\n";
  }
  std::printf("launcher-devserver: serving on %s (navigation %s, statistics %s, files %s)\n",
              server.baseUrl().c_str(), config->navPrefix.c_str(), "/api/statistical/app",
              config->staticRoot.empty() ? "none" : config->staticPrefix.c_str());
  if (login)
    std::printf("launcher-devserver: login server on %s port %d (tls %d, enet %d)\n",
                doc["login"].value("host", "127.0.0.1").c_str(), login->server().port(),
                login->server().tlsPort(), login->server().enetPort());
  std::fflush(stdout);

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.stop();
  if (login) {
    login->server().stop();
    loginThread.join();
  }
  std::puts("launcher-devserver: stopped");
  return 0;
}
