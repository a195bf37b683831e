// Hot update on loopback, end to end through the update manager, against `curl --parallel`
// fetching the same files from the same server (the dev server) in the same run:
//   - 2,000 small files: the incremental phase of a module, from StartDownloadTask (the
//     manifests are fetched and compared) to the end callback (downloaded, digested,
//     switched into place, and the manager's digest check of the module passed);
//   - one 50 MB archive: a first install (both phases, unpacking, the check);
//   - the manager's own digest check of each module against `md5sum` on the same files.
// Each figure is a speed ratio (the reference's time over ours: 1.0 is as fast, higher is
// better), the median of the repetitions with their spread; the longest frame during an
// update is the longest host frame, whatever ran in it.
//
// Frames run unpaced on a virtual clock that moves 1/60 s per frame while no transfer is
// under way (and stands still during transfers, so no time-out fires however slow the
// machine), as the tests drive it: the manager's 0.05 s poll is then every third frame, as
// at 60 frames per second, and the figures measure the manager's work, not the pacing.
// The data is made at run time in a temporary folder (random bytes, so the archive does not
// shrink) and removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "devserver/lib/DevServer.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "launcherkit/downloader/downloader_def.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "launcherkit/downloader/init.h"
#include "pack/lib/PackTree.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/IoWait.h"
#include "platform/Report.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/AssetsManager.h"
#include "platform/assets/Manifest.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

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

// The median and the spread of a list of ratios.
struct Figure {
  double median = 0, low = 0, high = 0;
};
Figure figure(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Figure f;
  if (v.empty()) return f;
  f.low = v.front();
  f.high = v.back();
  f.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return f;
}

// One module's package, its hot-update tree, the dev server serving it, and a writable area
// with the downloader loaded on a virtual clock.
struct Bench {
  std::string root, module;
  uint64_t bytes = 0;
  std::unique_ptr<lk::devserver::DevServer> server;
  lk::VirtualClock vclock;
  lk::Clock* previous = nullptr;

  Bench(const std::string& name, size_t count, size_t size) : module(name) {
    char tmpl[] = "/tmp/lk-bench-hotupdate-XXXXXX";
    root = std::string(::mkdtemp(tmpl)) + "/";
    std::mt19937_64 rng(42);
    for (size_t i = 0; i < count; ++i) {
      std::string data = randomBytes(rng, size);
      lk::assets::writeWholeFile(
          root + "pkg/d" + std::to_string(i % 50) + "/f" + std::to_string(i), data);
      bytes += data.size();
    }
    // The manifests' URLs are for information only; the tree must exist before the server
    // mounts it.
    lk::pack::PackOptions o{root + "pkg", root + "tree", module, "1.0.1",
                            "http://127.0.0.1/files/", std::nullopt};
    if (!lk::pack::packModule(o).ok) std::abort();
    lk::devserver::DevServerConfig c;
    c.staticRoot = root + "tree";
    server = std::make_unique<lk::devserver::DevServer>(c);
    if (!server->start()) std::abort();
    previous = lk::setClock(&vclock);
    lk::fileUtils().setWritablePath(root + "writable/");
    lk::registerDownloaderModules();
  }
  ~Bench() {
    if (auto m = lk::sDownloadMgr()) {
      m->Init();
      lk::host().director.getScheduler().unschedule(m->ScheduleID);
    }
    for (const char* m : lk::kDownloaderModules) lk::modules().drop(m);
    for (const char* g : {"downloader_def", "sDownloadMgr", "hotfixJson", "TEMPMANIFEST"})
      lk::env().erase(g);
    lk::setClock(previous);
    server->stop();
    lk::assets::removePath(root);
  }
  std::string baseUrl() const { return server->baseUrl() + "/files/"; }

  // The module's files as the storage folder holds them, for md5sum.
  std::string storage() const { return root + "writable/download/src/" + module + "/"; }

  struct Run {
    double secs = 0, checkSecs = 0, longestFrameMs = 0;
    bool ok = false;
  };
  // One update into a fresh writable area, through the manager as a flow drives it.
  Run update(bool secondPhaseOnly) {
    Run run;
    lk::assets::removePath(root + "writable");
    lk::assets::makeFolders(root + "writable");
    for (const char* m : lk::kDownloaderModules) lk::modules().drop(m);
    lk::modules().require(lk::kDownloaderInitModule);
    lk::modules().require(lk::kHotfixJsonModule);
    auto mgr = lk::sDownloadMgr();
    mgr->Init();
    auto record = std::make_shared<lk::hotfixJson>();
    lk::env().set("hotfixJson", record);
    record->LoadServerJson(
        json({{"url", baseUrl()}, {"modules", {{module, {{"version", "1.0.1"}}}}}}).dump());
    if (secondPhaseOnly) record->local_infos[module] = {{"is_zipdone", true}};
    bool ended = false, failed = false;
    mgr->EndCallBack[module] = [&](const std::string&) { ended = true; };
    mgr->FailedCallBack[module] = [&](const std::string&) {
      failed = true;
      mgr->ReleaseDownloadTask(module);
    };
    Clock::time_point checkStart{};
    const auto start = Clock::now();
    mgr->StartDownloadTask(module);
    while (!ended && !failed) {
      auto it = mgr->updateState.find(module);
      if (checkStart == Clock::time_point{} && it != mgr->updateState.end() &&
          it->second == lk::downloader_def::CheckMD5_All_File)
        checkStart = Clock::now();
      vclock.setMsPerFrame(lk::host().http.activeCount() ? 0 : 1000.0 / 60.0);
      const auto f0 = Clock::now();
      lk::host().loop.runFrame();
      run.longestFrameMs = std::max(run.longestFrameMs, secondsSince(f0) * 1000.0);
      if (!ended && !failed) lk::waitForIo(1);
    }
    run.secs = secondsSince(start);
    if (checkStart != Clock::time_point{}) run.checkSecs = secondsSince(checkStart);
    run.ok = ended;
    if (!ended) std::fprintf(stderr, "update of %s failed\n", module.c_str());
    mgr->Init();
    return run;
  }

  // curl fetching what the update fetched: the manifests and assets of `folders`.
  double curl(const std::vector<std::string>& folders) {
    const std::string out = root + "curl/";
    lk::assets::removePath(out);
    lk::assets::makeFolders(out);
    std::ofstream cfg(root + "curl.cfg");
    size_t i = 0;
    for (const auto& folder : folders) {
      const std::string url = baseUrl() + folder + "/";
      for (const char* m : {"version.manifest", "project.manifest"}) {
        cfg << "url = \"" << url << m << "\"\noutput = \"" << out << "m" << i++ << "\"\n";
      }
      auto m = lk::assets::Manifest::parse(
          *lk::assets::readWholeFile(root + "tree/" + folder + "/project.manifest"));
      // A first install's incremental phase finds nothing to fetch: only its manifests.
      if (folder.rfind("first_", 0) != 0 && !secondPhaseAssets_) continue;
      for (const auto& [key, e] : m->assets())
        cfg << "url = \"" << url << "assets/" << key << "\"\noutput = \"" << out << "f" << i++
            << "\"\n";
    }
    cfg.close();
    const std::string cmd =
        "curl --parallel --parallel-max " +
        std::to_string(lk::assets::AssetsManager::kMaxParallelDownloads) +
        " -s -f --no-progress-meter -K " + root + "curl.cfg > /dev/null 2>&1";
    const auto start = Clock::now();
    int rc = std::system(cmd.c_str());
    const double secs = secondsSince(start);
    if (rc != 0) std::fprintf(stderr, "curl failed (%d)\n", rc);
    return secs;
  }

  // md5sum over every file of the storage folder but its manifest.
  double md5sum() {
    std::ofstream list(root + "list.txt");
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(storage(), ec))
      if (e.is_regular_file() && e.path().filename() != "project.manifest")
        list << e.path().string() << '\n';
    list.close();
    const auto start = Clock::now();
    int rc = std::system(("xargs -a " + root + "list.txt md5sum > /dev/null").c_str());
    const double secs = secondsSince(start);
    if (rc != 0) std::fprintf(stderr, "md5sum failed (%d)\n", rc);
    return secs;
  }
  bool secondPhaseAssets_ = true;
};

void report(benchmark::State& state, const char* what, const std::vector<double>& vsCurl,
            const std::vector<double>& vsMd5sum, double oursMs, double curlMs, double checkMs,
            double md5sumMs, double longestFrameMs) {
  const Figure c = figure(vsCurl), m = figure(vsMd5sum);
  state.counters["vs_curl"] = c.median;
  state.counters["vs_md5sum"] = m.median;
  state.counters["longest_frame_ms"] = longestFrameMs;
  std::printf(
      "hot update, %s: %.2f x the speed of curl --parallel (median of %zu, spread %.2f-%.2f; "
      "ours %.0f ms, curl %.0f ms); longest frame %.1f ms\n",
      what, c.median, vsCurl.size(), c.low, c.high, oursMs, curlMs, longestFrameMs);
  std::printf(
      "hot update, digest check of that module: %.2f x the speed of md5sum (median of %zu, "
      "spread %.2f-%.2f; ours %.0f ms, md5sum %.0f ms)\n",
      m.median, vsMd5sum.size(), m.low, m.high, checkMs, md5sumMs);
  std::fflush(stdout);
}

void runCase(benchmark::State& state, Bench& b, bool secondPhaseOnly,
             const std::vector<std::string>& curlFolders, const char* what) {
  std::vector<double> vsCurl, vsMd5sum;
  double ours = 0, curl = 0, check = 0, md5 = 0, longest = 0;
  for (auto _ : state) {
    Bench::Run r = b.update(secondPhaseOnly);
    state.SetIterationTime(r.secs);
    const double c = b.curl(curlFolders);
    const double m = b.md5sum();
    if (!r.ok) continue;
    vsCurl.push_back(c / r.secs);
    if (r.checkSecs > 0) vsMd5sum.push_back(m / r.checkSecs);
    ours = r.secs * 1000;
    curl = c * 1000;
    check = r.checkSecs * 1000;
    md5 = m * 1000;
    longest = std::max(longest, r.longestFrameMs);
  }
  report(state, what, vsCurl, vsMd5sum, ours, curl, check, md5, longest);
}

void BM_Update2000SmallFiles(benchmark::State& state) {
  Bench b("small", 2000, 2048);
  runCase(state, b, true, {"small"}, "2,000 small files, whole update");
}

void BM_UpdateOne50MBArchive(benchmark::State& state) {
  // A module of one 50 MB file, installed for the first time: the archive, then the
  // incremental phase, which finds nothing to fetch, then the check.
  Bench b("big", 1, 50u << 20);
  b.secondPhaseAssets_ = false;
  runCase(state, b, false, {"first_big", "big"}, "one 50 MB archive, first install");
}

}  // namespace

BENCHMARK(BM_Update2000SmallFiles)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateOne50MBArchive)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The asset manager's and the manager's own lines would drown the figures.
  lk::setPlatformLog([](std::string_view) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
