// Hot update on loopback: the asset manager fetching 2,000 small files and one 50 MB archive
// from a local HTTP server, each against `curl --parallel` fetching the same files in the
// same run, and the digest check's throughput against `md5sum` on the same files.
//
// The data is made at run time in a temporary folder (random bytes, so the archive does not
// shrink) and removed at the end. curl runs with as many parallel transfers as the asset
// manager allows itself (AssetsManager::kMaxParallelDownloads). Counters:
//   files_per_s, MB_per_s     throughput of the asset manager (wall clock)
//   vs_curl                   our time / curl's time (1.0 = as fast as curl; lower is better).
//                             Our time includes what curl does not do: the digest check of
//                             every body, the writes into the temporary folder, unpacking
//                             (digesting every entry again) and the moves into place.
//   vs_md5sum                 our digest time / md5sum's time
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "pack/lib/PackTree.h"
#include "platform/Host.h"
#include "platform/IoWait.h"
#include "platform/Report.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/AssetsManager.h"
#include "platform/assets/EventListenerAssetsManager.h"
#include "platform/assets/Manifest.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string randomBytes(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

// One data set: a package folder, its hot-update tree, a loopback server for the tree.
struct DataSet {
  std::string root;
  std::string module;
  size_t files = 0;
  uint64_t bytes = 0;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  DataSet(const std::string& name, size_t count, size_t size) : module(name) {
    char tmpl[] = "/tmp/lk-bench-hotupdate-XXXXXX";
    root = std::string(::mkdtemp(tmpl)) + "/";
    std::mt19937_64 rng(42);
    for (size_t i = 0; i < count; ++i) {
      std::string data = randomBytes(rng, size);
      lk::assets::writeWholeFile(root + "pkg/d" + std::to_string(i % 50) + "/f" + std::to_string(i),
                                 data);
      bytes += data.size();
    }
    files = count;
    lk::pack::PackOptions o{root + "pkg", root + "tree",       module,
                            "1.0.1",      "http://127.0.0.1/", std::nullopt};
    if (!lk::pack::packModule(o).ok) std::abort();
    server.set_mount_point("/", root + "tree");
    // Without it, a reply written in two pieces waits for the delayed acknowledgement.
    server.set_tcp_nodelay(true);
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~DataSet() {
    server.stop();
    thread.join();
    lk::assets::removePath(root);
  }
  std::string url(const std::string& folder) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + folder + "/";
  }
};

// One update of `folder` into a fresh storage folder; returns the seconds it took.
double runUpdate(DataSet& d, const std::string& folder) {
  const std::string storage = d.root + "storage-" + folder + "/";
  lk::assets::removePath(storage);
  lk::assets::removePath(d.root + "storage-" + folder + "_temp");
  lk::assets::writeWholeFile(d.root + "temp.manifest", R"({"version" : "0.0.9"})");
  auto am = lk::assets::AssetsManager::create(
      d.root + "temp.manifest", storage, d.url(folder) + "assets/",
      d.url(folder) + "project.manifest", d.url(folder) + "version.manifest");
  int outcome = -1;
  auto listener = lk::assets::EventListenerAssetsManager::create(
      am, [&](const lk::assets::EventAssetsManager& e) {
        if (e.getEventCode() == 8 || e.getEventCode() == 9 || e.getEventCode() <= 2)
          outcome = e.getEventCode();
      });
  lk::assets::addEventListenerWithFixedPriority(listener, -1);
  auto start = Clock::now();
  am->update();
  while (outcome < 0) {
    lk::host().loop.runFrame();
    lk::waitForIo(1);
  }
  double secs = secondsSince(start);
  lk::assets::removeEventListener(listener);
  if (outcome != 8)
    std::fprintf(stderr, "update of %s ended with event %d\n", folder.c_str(), outcome);
  return secs;
}

// curl fetching every asset of `folder` into a scratch folder; returns the seconds it took.
double runCurl(DataSet& d, const std::string& folder) {
  auto m = lk::assets::Manifest::parse(
      *lk::assets::readWholeFile(d.root + "tree/" + folder + "/project.manifest"));
  const std::string out = d.root + "curl-" + folder + "/";
  lk::assets::removePath(out);
  lk::assets::makeFolders(out);
  std::ofstream cfg(d.root + "curl.cfg");
  size_t i = 0;
  for (const auto& [key, e] : m->assets()) {
    cfg << "url = \"" << d.url(folder) << "assets/" << key << "\"\n";
    cfg << "output = \"" << out << "f" << i++ << "\"\n";
  }
  cfg.close();
  const std::string cmd = "curl --parallel --parallel-max " +
                          std::to_string(lk::assets::AssetsManager::kMaxParallelDownloads) +
                          " -s -f --no-progress-meter -K " + d.root + "curl.cfg > /dev/null 2>&1";
  auto start = Clock::now();
  int rc = std::system(cmd.c_str());
  double secs = secondsSince(start);
  if (rc != 0) std::fprintf(stderr, "curl failed (%d)\n", rc);
  return secs;
}

void reportUpdate(benchmark::State& state, DataSet& d, const std::string& folder, uint64_t bytes,
                  size_t files) {
  double ours = 0, curl = 0;
  for (auto _ : state) {
    ours = runUpdate(d, folder);
    state.SetIterationTime(ours);
    curl = runCurl(d, folder);
  }
  state.counters["files_per_s"] = static_cast<double>(files) / ours;
  state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / ours;
  state.counters["curl_s"] = curl;
  state.counters["vs_curl"] = ours / curl;
}

void BM_Update2000SmallFiles(benchmark::State& state) {
  DataSet d("small", 2000, 2048);
  reportUpdate(state, d, "small", d.bytes, d.files);
}

void BM_UpdateOne50MBArchive(benchmark::State& state) {
  // The first phase of a module of one 50 MB file: one archive, fetched, checked, unpacked.
  DataSet d("big", 1, 50u << 20);
  reportUpdate(state, d, "first_big", d.bytes, 1);
}

void BM_DigestCheck(benchmark::State& state) {
  // The 2,000 small files and one 50 MB file, digested as the digest check does, against
  // md5sum on the same files.
  DataSet small("small", 2000, 2048);
  DataSet big("big", 1, 50u << 20);
  std::vector<std::string> paths;
  uint64_t bytes = 0;
  for (auto* d : {&small, &big})
    for (const auto& e : fs::recursive_directory_iterator(d->root + "pkg"))
      if (e.is_regular_file()) {
        paths.push_back(e.path().string());
        bytes += e.file_size();
      }
  std::ofstream list(small.root + "list.txt");
  for (const auto& p : paths) list << p << '\n';
  list.close();
  double ours = 0, md5sum = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    size_t ok = 0;
    for (const auto& p : paths) ok += lk::assets::md5OfFile(p) ? 1 : 0;
    ours = secondsSince(start);
    benchmark::DoNotOptimize(ok);
    state.SetIterationTime(ours);
    start = Clock::now();
    int rc = std::system(("xargs -a " + small.root + "list.txt md5sum > /dev/null").c_str());
    md5sum = secondsSince(start);
    if (rc != 0) std::fprintf(stderr, "md5sum failed (%d)\n", rc);
  }
  state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / ours;
  state.counters["md5sum_s"] = md5sum;
  state.counters["vs_md5sum"] = ours / md5sum;
}

}  // namespace

BENCHMARK(BM_Update2000SmallFiles)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateOne50MBArchive)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DigestCheck)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The asset manager's own lines would drown the table.
  lk::setPlatformLog([](std::string_view) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
