// Whole updates through sDownloadMgr, the download task and the asset manager, against a
// hot-update tree made by the pack tool: both phases, incremental updates, damaged files,
// retries, resume, hostile manifests, signatures and the faults of servers and disks.
#include <gtest/gtest.h>

#include <filesystem>

#include "HotUpdateSupport.h"
#include "TreeServer.h"
#include "pack/lib/PackTree.h"
#include "platform/IoWait.h"
#include "platform/assets/AssetInstall.h"
#include "platform/assets/ManifestSignature.h"

namespace lk {
namespace {

using nlohmann::json;
using test::Fault;
using test::readText;
using test::writeText;
namespace fs = std::filesystem;

enum class Transport { kLoopback, kInProcess };

class UpdateFlowBase : public test::DownloaderTest {
 protected:
  virtual Transport transport() const = 0;
  void SetUp() override {
    DownloaderTest::SetUp();
    if (transport() == Transport::kLoopback) {
      server = std::make_unique<test::LoopbackTreeServer>(tmp / "tree");
    } else {
      auto s = std::make_unique<test::InProcessTreeServer>(tmp / "tree");
      fetcher = std::shared_ptr<assets::Fetcher>(s.get(), [](assets::Fetcher*) {});
      assets::setFetcherForTesting(fetcher);
      server = std::move(s);
    }
    mgr = loadDownloader();
    writeText(tmp / "pkg/src/main.cat", "catalogue v1");
    writeText(tmp / "pkg/src/res/a.png", std::string(3000, 'a'));
    writeText(tmp / "pkg/src/res/b.png", std::string(4000, 'b'));
    writeText(tmp / "pkg/src/old.txt", "to be removed");
  }
  void TearDown() override {
    mgr.reset();
    DownloaderTest::TearDown();
    assets::setFetcherForTesting(nullptr);
    fetcher.reset();
    server.reset();
  }
  void pack(const std::string& version, std::optional<assets::SigningKey> key = std::nullopt) {
    pack::PackOptions o{tmp / "pkg", tmp / "tree", "hall", version, server->baseUrl(), key};
    auto r = pack::packModule(o);
    ASSERT_TRUE(r.ok) << r.error;
  }
  void serveJson(const std::string& version) {
    record()->LoadServerJson(
        json({{"url", server->baseUrl()}, {"modules", {{"hall", {{"version", version}}}}}}).dump());
  }
  // Runs one update of "hall" as a flow does; true when it ended, false when it failed.
  bool runUpdate(int maxFrames = 20000) {
    ended = failed = false;
    mgr->EndCallBack["hall"] = [this](const std::string&) { ended = true; };
    mgr->FailedCallBack["hall"] = [this](const std::string&) {
      failed = true;
      mgr->ReleaseDownloadTask("hall");
    };
    mgr->StartDownloadTask("hall");
    EXPECT_TRUE(runUntilSettled([&] { return ended || failed; }, maxFrames)) << "watchdog";
    return ended;
  }
  bool runUntilSettled(const std::function<bool()>& pred, int maxFrames = 600) {
    // Between frames the thread also waits briefly for the HTTP client's sockets.
    return DownloaderTest::runUntilSettled(
        [&] {
          if (pred()) return true;
          waitForIo(5);
          return false;
        },
        maxFrames);
  }
  std::string stored(const std::string& rel) {
    return readText(writable() + "download/src/hall/" + rel);
  }
  bool storedExists(const std::string& rel) {
    return fs::exists(writable() + "download/src/hall/" + rel);
  }
  std::string keyOf(const std::string& rel) {
    return rel + assets::md5OfBytes(readText(tmp / ("pkg/" + rel)));
  }
  void install() {
    pack("1.0.1");
    serveJson("1.0.1");
    ASSERT_TRUE(runUpdate());
    server->clearRequests();
  }

  std::unique_ptr<test::TreeServer> server;
  std::shared_ptr<assets::Fetcher> fetcher;
  std::shared_ptr<DownloadManager> mgr;
  bool ended = false, failed = false;
};

class UpdateFlowTest : public UpdateFlowBase, public ::testing::WithParamInterface<Transport> {
 protected:
  Transport transport() const override { return GetParam(); }
};

TEST_P(UpdateFlowTest, FirstInstallRunsBothPhases) {
  pack("1.0.1");
  serveJson("1.0.1");
  ASSERT_TRUE(mgr->CheckModule("hall"));
  ASSERT_TRUE(runUpdate());
  EXPECT_EQ(stored("src/main.cat"), "catalogue v1");
  EXPECT_EQ(stored("src/res/b.png"), std::string(4000, 'b'));
  // First phase: the archive; second phase: the manifests only, nothing changed since.
  EXPECT_EQ(server->countRequests("first_hall/assets/"), 1);
  EXPECT_EQ(server->countRequests("hall/assets/"), 0);
  EXPECT_EQ(server->countRequests("hall/project.manifest"), 1);
  EXPECT_TRUE(record()->GetIsZipDone("hall"));
  EXPECT_TRUE(record()->GetCheckedMd5("hall"));
  EXPECT_EQ(record()->GetLocalInfosByModule("hall")["version"], "1.0.1");
  EXPECT_FALSE(fs::exists(writable() + "download/src/hall_temp"));
  EXPECT_FALSE(mgr->CheckModule("hall"));
  // The record survives a new instance, as at the next start.
  env().set("hotfixJson", std::make_shared<hotfixJson>());
  serveJson("1.0.1");
  EXPECT_FALSE(mgr->CheckModule("hall"));
}

TEST_P(UpdateFlowTest, IncrementalUpdateFetchesOnlyWhatChanged) {
  install();
  writeText(tmp / "pkg/src/main.cat", "catalogue v2");
  writeText(tmp / "pkg/src/new.txt", "new file");
  fs::remove(tmp / "pkg/src/old.txt");
  // Only the incremental folder is packed again; first_hall keeps the old archive.
  auto firstBefore = readText(tmp / "tree/first_hall/project.manifest");
  pack("1.0.2");
  serveJson("1.0.2");
  ASSERT_TRUE(mgr->CheckModule("hall"));
  ASSERT_TRUE(runUpdate());
  EXPECT_EQ(stored("src/main.cat"), "catalogue v2");
  EXPECT_EQ(stored("src/new.txt"), "new file");
  EXPECT_FALSE(storedExists("src/old.txt"));
  EXPECT_EQ(server->countRequests("hall/assets/"), 2);
  EXPECT_EQ(server->countRequests("hall/assets/" + keyOf("src/main.cat")), 1);
  EXPECT_EQ(server->countRequests("hall/assets/" + keyOf("src/new.txt")), 1);
  EXPECT_EQ(server->countRequests("first_hall/"), 0);
  EXPECT_EQ(record()->GetLocalInfosByModule("hall")["version"], "1.0.2");
  (void)firstBefore;
}

TEST_P(UpdateFlowTest, SecondPhaseAfterAnOldArchiveFetchesTheDifference) {
  pack("1.0.1");
  const std::string oldFirst = tmp / "first-old";
  fs::copy(tmp / "tree/first_hall", oldFirst, fs::copy_options::recursive);
  writeText(tmp / "pkg/src/main.cat", "catalogue v2");
  pack("1.0.2");
  // The server still offers the archive of 1.0.1 in its first phase.
  fs::remove_all(tmp / "tree/first_hall");
  fs::copy(oldFirst, tmp / "tree/first_hall", fs::copy_options::recursive);
  serveJson("1.0.2");
  ASSERT_TRUE(runUpdate());
  EXPECT_EQ(stored("src/main.cat"), "catalogue v2");
  EXPECT_EQ(server->countRequests("hall/assets/"), 1);
}

TEST_P(UpdateFlowTest, DamagedStoredFileIsFetchedAgainAfterTheDigestCheck) {
  install();
  // A stored file is damaged and the record says the check must run again.
  writeText(writable() + "download/src/hall/src/res/a.png", "garbage");
  record()->SetCheckedMd5("hall", false);
  ASSERT_TRUE(mgr->CheckModule("hall"));
  ASSERT_TRUE(runUpdate());
  EXPECT_TRUE(logged("hall, md5 compare failed:" + keyOf("src/res/a.png")));
  EXPECT_EQ(stored("src/res/a.png"), std::string(3000, 'a'));
  EXPECT_EQ(server->countRequests("hall/assets/"), 1);
  EXPECT_EQ(server->countRequests("hall/assets/" + keyOf("src/res/a.png")), 1);
  EXPECT_EQ(mgr->MD5FailTime["hall"], 1);
  EXPECT_TRUE(record()->GetCheckedMd5("hall"));
}

TEST_P(UpdateFlowTest, ServerThatStaysDamagedEndsInTheFailureReport) {
  pack("1.0.1");
  serveJson("1.0.1");
  record()->SetCheckedMd5("hall", false);
  record()->local_infos["hall"] = {{"is_zipdone", true}};
  // Every download of one file brings the wrong bytes: the asset manager refuses them.
  server->setFault("hall/assets/" + keyOf("src/main.cat"), {Fault::kCorrupt});
  EXPECT_FALSE(runUpdate());
  // One update with three retries of its own, then three more updates from the manager.
  EXPECT_EQ(server->countRequests("hall/assets/" + keyOf("src/main.cat")), 16);
  EXPECT_EQ(mgr->updateFailTime["hall"], 3);
  EXPECT_TRUE(logged("HandleUpdateFailed"));
  EXPECT_FALSE(storedExists("src/main.cat"));
  EXPECT_FALSE(storedExists("project.manifest"));
}

TEST_P(UpdateFlowTest, RetriesRecoverFromPassingFaults) {
  pack("1.0.1");
  serveJson("1.0.1");
  record()->local_infos["hall"] = {{"is_zipdone", true}};
  server->setFault("hall/assets/" + keyOf("src/main.cat"), {Fault::kStatus, 500, 2});
  server->setFault("hall/assets/" + keyOf("src/res/a.png"), {Fault::kDrop, 0, 1});
  server->setFault("hall/project.manifest", {Fault::kStatus, 404, 1});
  ASSERT_TRUE(runUpdate());
  EXPECT_EQ(stored("src/main.cat"), "catalogue v1");
  EXPECT_EQ(stored("src/res/a.png"), std::string(3000, 'a'));
  EXPECT_EQ(mgr->updateFailTime["hall"], 1);  // the 404 manifest cost one retry
}

TEST_P(UpdateFlowTest, TimeOutOnTheVirtualClock) {
  pack("1.0.1");
  serveJson("1.0.1");
  record()->local_infos["hall"] = {{"is_zipdone", true}};
  server->setFault("hall/assets/" + keyOf("src/main.cat"), {Fault::kHang, 0, 1});
  // Quarter-second frames: the 30 s time-out comes after a hundred-odd frames.
  clock_.setMsPerFrame(250);
  const int64_t start = clock_.steadyMs();
  ASSERT_TRUE(runUpdate(20000));
  // The hanging request failed at its time-out and the retry brought the file.
  EXPECT_GE(clock_.steadyMs() - start, 30000);
  EXPECT_EQ(server->countRequests("hall/assets/" + keyOf("src/main.cat")), 2);
  EXPECT_EQ(stored("src/main.cat"), "catalogue v1");
}

TEST_P(UpdateFlowTest, DamagedArchiveIsFetchedAgain) {
  pack("1.0.1");
  serveJson("1.0.1");
  // The archive's bytes pass the digest check of the answer only when they are whole; a
  // truncated archive with a matching digest stands for a damaged one on the server.
  auto first = json::parse(readText(tmp / "tree/first_hall/project.manifest"));
  std::string zipKey = first["assets"].begin().key();
  std::string zip = readText(tmp / ("tree/first_hall/assets/" + zipKey));
  std::string cut = zip.substr(0, zip.size() / 2);
  std::string cutMd5 = assets::md5OfBytes(cut);
  json damaged = first;
  damaged["assets"].erase(zipKey);
  auto entry = first["assets"][zipKey];
  entry["md5"] = cutMd5;
  damaged["assets"]["hall.zip" + cutMd5] = entry;
  writeText(tmp / "tree/first_hall/project.manifest", damaged.dump());
  writeText(tmp / ("tree/first_hall/assets/hall.zip" + cutMd5), cut);
  EXPECT_FALSE(runUpdate());
  EXPECT_GE(countLogs("cannot unpack hall.zip"), 4);
  EXPECT_FALSE(storedExists("src/main.cat"));
  EXPECT_FALSE(record()->GetIsZipDone("hall"));
}

TEST_P(UpdateFlowTest, ResumeAfterTheAppWasKilledMidUpdate) {
  for (int i = 0; i < 40; ++i)
    writeText(tmp / ("pkg/many/f" + std::to_string(i)), std::to_string(i) + "x");
  install();
  for (int i = 0; i < 40; ++i)
    writeText(tmp / ("pkg/many/f" + std::to_string(i)), std::to_string(i) + "y");
  pack("1.0.2");
  serveJson("1.0.2");
  // One file hangs; the others arrive. Then the app dies: everything in memory is gone.
  server->setFault("hall/assets/" + keyOf("many/f39"), {Fault::kHang, 0, 1});
  mgr->StartDownloadTask("hall");
  ASSERT_TRUE(runUntilSettled(
      [&] { return server->countRequests("hall/assets/") >= 40 && server->hanging() == 1; }, 5000));
  runUntilSettled([] { return false; }, 10);
  const std::string before = stored("many/f0");
  EXPECT_EQ(before, "0x");  // nothing moved into place yet
  mgr->Init();
  dropDownloader();
  server->clearRequests();
  // The next start: fresh globals, the record read again; the update resumes.
  mgr = loadDownloader();
  serveJson("1.0.2");
  ASSERT_TRUE(mgr->CheckModule("hall"));
  ASSERT_TRUE(runUpdate());
  EXPECT_TRUE(logged("resuming"));
  EXPECT_LT(server->countRequests("hall/assets/"), 40);
  EXPECT_GE(server->countRequests("hall/assets/" + keyOf("many/f39")), 1);
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(stored("many/f" + std::to_string(i)), std::to_string(i) + "y");
}

TEST_P(UpdateFlowTest, KilledFirstPhaseStartsOverCleanly) {
  pack("1.0.1");
  serveJson("1.0.1");
  server->setFault("first_hall/assets/", {Fault::kHang, 0, 1});
  mgr->StartDownloadTask("hall");
  runUntilSettled([&] { return server->countRequests("first_hall/assets/") == 1; }, 1000);
  mgr->Init();
  dropDownloader();
  mgr = loadDownloader();
  serveJson("1.0.1");
  ASSERT_TRUE(runUpdate());
  EXPECT_EQ(stored("src/main.cat"), "catalogue v1");
}

TEST_P(UpdateFlowTest, HostileManifestIsRefusedAndNothingIsWrittenOutside) {
  pack("1.0.1");
  serveJson("1.0.1");
  record()->local_infos["hall"] = {{"is_zipdone", true}};
  const std::string md5 = assets::md5OfBytes("evil");
  for (const std::string& key :
       {"../../../evil" + md5, "/tmp/evil" + md5, "src\\..\\evil" + md5, std::string("evil")}) {
    json m = {{"version", "9"}, {"assets", {{key, {{"md5", md5}}}}}};
    writeText(tmp / "tree/hall/project.manifest", m.dump());
    EXPECT_FALSE(runUpdate()) << key;
    EXPECT_TRUE(logged("cannot parse")) << key;
    mgr->updateFailTime.clear();
  }
  EXPECT_FALSE(fs::exists(writable() + "evil"));
  EXPECT_FALSE(fs::exists(writable() + "download/evil"));
  EXPECT_FALSE(storedExists("project.manifest"));
}

// A stored folder that is a link is not written through: the link itself gives way to a real
// folder, and the folder it points to stays empty.
TEST_P(UpdateFlowTest, StoredFolderThatIsALinkIsReplacedAndNotWrittenThrough) {
  pack("1.0.1");
  serveJson("1.0.1");
  record()->local_infos["hall"] = {{"is_zipdone", true}};
  assets::makeFolders(tmp / "elsewhere");
  assets::makeFolders(writable() + "download/src/hall");
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (writable() + "download/src/hall/src").c_str()),
            0);
  EXPECT_TRUE(runUpdate());
  EXPECT_FALSE(logged("refusing to write through a link"));
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
  EXPECT_FALSE(fs::is_symlink(writable() + "download/src/hall/src"));
  EXPECT_EQ(stored("src/main.cat"), "catalogue v1");
}

TEST_P(UpdateFlowTest, NonJsonManifestCountsAsParseFailure) {
  pack("1.0.1");
  serveJson("1.0.1");
  writeText(tmp / "tree/first_hall/project.manifest", "<html>oops</html>");
  EXPECT_FALSE(runUpdate());
  EXPECT_EQ(server->countRequests("first_hall/project.manifest"), 4);
  EXPECT_EQ(server->countRequests("first_hall/assets/"), 0);
}

TEST_P(UpdateFlowTest, FolderThatBecomesAFileAndBack) {
  writeText(tmp / "pkg/src/res/x/a.txt", "in a folder");
  writeText(tmp / "pkg/src/y", "a file");
  install();
  fs::remove_all(tmp / "pkg/src/res/x");
  fs::remove(tmp / "pkg/src/y");
  writeText(tmp / "pkg/src/res/x", "now a file");
  writeText(tmp / "pkg/src/y/b.txt", "now in a folder");
  pack("1.0.2");
  serveJson("1.0.2");
  ASSERT_TRUE(runUpdate());
  EXPECT_EQ(stored("src/res/x"), "now a file");
  EXPECT_EQ(stored("src/y/b.txt"), "now in a folder");
  EXPECT_EQ(stored("src/main.cat"), "catalogue v1");
  EXPECT_FALSE(logged("cannot move"));
  EXPECT_TRUE(record()->GetCheckedMd5("hall"));
  // And back again.
  fs::remove(tmp / "pkg/src/res/x");
  fs::remove_all(tmp / "pkg/src/y");
  writeText(tmp / "pkg/src/res/x/a.txt", "in a folder again");
  writeText(tmp / "pkg/src/y", "a file again");
  pack("1.0.3");
  serveJson("1.0.3");
  ASSERT_TRUE(runUpdate());
  EXPECT_EQ(stored("src/res/x/a.txt"), "in a folder again");
  EXPECT_EQ(stored("src/y"), "a file again");
  EXPECT_EQ(record()->GetLocalInfosByModule("hall")["version"], "1.0.3");
}

TEST_P(UpdateFlowTest, DigestFlagIsFalseFromTheSwitchUntilACheckPasses) {
  install();
  ASSERT_TRUE(record()->GetCheckedMd5("hall"));
  writeText(tmp / "pkg/src/main.cat", "catalogue v2");
  pack("1.0.2");
  serveJson("1.0.2");
  // The new version is in place and its digest check under way when the app is killed.
  mgr->StartDownloadTask("hall");
  ASSERT_TRUE(runUntilSettled([&] { return mgr->digestPending("hall"); }, 5000));
  EXPECT_EQ(stored("src/main.cat"), "catalogue v2");
  EXPECT_FALSE(record()->GetCheckedMd5("hall"));
  mgr->Init();
  dropDownloader();
  // Before the next start a stored file is damaged; the start must check and find it.
  writeText(writable() + "download/src/hall/src/res/b.png", "damaged");
  mgr = loadDownloader();
  EXPECT_FALSE(record()->GetCheckedMd5("hall"));
  serveJson("1.0.2");
  ASSERT_TRUE(mgr->CheckModule("hall"));
  ASSERT_TRUE(runUpdate());
  EXPECT_TRUE(logged("hall, md5 compare failed:" + keyOf("src/res/b.png")));
  EXPECT_EQ(stored("src/res/b.png"), std::string(4000, 'b'));
  EXPECT_TRUE(record()->GetCheckedMd5("hall"));
}

TEST_P(UpdateFlowTest, SwitchCutShortIsFinishedByTheRetry) {
  for (int i = 0; i < 20; ++i) writeText(tmp / ("pkg/many/f" + std::to_string(i)), "x");
  install();
  for (int i = 0; i < 20; ++i) writeText(tmp / ("pkg/many/f" + std::to_string(i)), "y");
  pack("1.0.2");
  serveJson("1.0.2");
  // The switch stops after a few of its moves, as at a kill (the journal and the half-done
  // folders stay); the task's retry finishes it before anything else touches the tree.
  assets::setInstallStepLimitForTesting(6);
  ASSERT_TRUE(runUpdate());
  EXPECT_TRUE(logged("AssetsManager: cut short"));
  EXPECT_TRUE(logged("finished the interrupted install of " + writable() + "download/src/hall/"));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(stored("many/f" + std::to_string(i)), "y");
  EXPECT_FALSE(fs::exists(writable() + "download/src/hall_old"));
  EXPECT_FALSE(fs::exists(writable() + "download/install-journal/" +
                          assets::md5OfBytes(writable() + "download/src/hall/") + ".journal"));
}

INSTANTIATE_TEST_SUITE_P(Transports, UpdateFlowTest,
                         ::testing::Values(Transport::kLoopback, Transport::kInProcess),
                         [](const auto& info) {
                           return info.param == Transport::kLoopback ? "loopback" : "inProcess";
                         });

// Large files through the app's HTTP client: streamed to disk as they arrive.
class StreamedUpdate : public UpdateFlowBase {
 protected:
  Transport transport() const override { return Transport::kLoopback; }
  void SetUp() override {
    UpdateFlowBase::SetUp();
    std::string big(3u << 20, '\0');
    uint32_t x = 1;
    for (auto& c : big) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    writeText(tmp / "pkg/src/big.bin", big);
    bigMd5 = assets::md5OfBytes(big);
  }
  std::string bigMd5;
};

TEST_F(StreamedUpdate, LargeBodiesStreamPastTheClientLimitWithProgressOnTheWay) {
  // Bodies held in memory stop at 1 MiB; the 3 MiB archive and file stream past it.
  httpClient().setMaxBodyBytes(1u << 20);
  pack("1.0.1");
  serveJson("1.0.1");
  const std::string archiveKey = json::parse(readText(tmp / "tree/first_hall/project.manifest"))
                                     ["assets"].begin().key();
  std::vector<double> during;  // progress by bytes of the archive before it was stored
  bool archiveStored = false;
  std::shared_ptr<assets::EventListenerAssetsManager> listener;
  mgr->StartCallBack["hall"] = [&](const std::string&) {
    if (listener) assets::removeEventListener(listener);
    listener = assets::EventListenerAssetsManager::create(
        mgr->updateTask["hall"]->assetsManager(), [&](const assets::EventAssetsManager& e) {
          if (e.getAssetId() != archiveKey) return;
          if (e.getEventCode() == assets::EventAssetsManager::kAssetUpdated) archiveStored = true;
          if (e.getEventCode() == assets::EventAssetsManager::kProgress && !archiveStored)
            during.push_back(e.getPercent());
        });
    assets::addEventListenerWithFixedPriority(listener, 0);
  };
  const bool updated = runUpdate();
  mgr->StartCallBack.erase("hall");
  assets::removeEventListener(listener);
  ASSERT_TRUE(updated);
  EXPECT_EQ(assets::md5OfBytes(stored("src/big.bin")), bigMd5);
  ASSERT_GE(during.size(), 2u);
  EXPECT_GT(during.front(), 0);
  EXPECT_LT(during.front(), 100);
  EXPECT_TRUE(std::is_sorted(during.begin(), during.end()));
  // The second phase streams the single file the same way.
  record()->SetCheckedMd5("hall", false);
  fs::remove(writable() + "download/src/hall/src/big.bin");
  ASSERT_TRUE(runUpdate());
  EXPECT_EQ(assets::md5OfBytes(stored("src/big.bin")), bigMd5);
}

TEST_F(StreamedUpdate, StreamedBodyIsBoundByItsListedSizeAndDigest) {
  pack("1.0.1");
  serveJson("1.0.1");
  record()->local_infos["hall"] = {{"is_zipdone", true}};
  const std::string key = "src/big.bin" + bigMd5;
  // A damaged answer once: refused by its digest, fetched again.
  server->setFault("hall/assets/" + key, {Fault::kCorrupt, 0, 1});
  ASSERT_TRUE(runUpdate());
  EXPECT_TRUE(logged("digest differs"));
  EXPECT_EQ(assets::md5OfBytes(stored("src/big.bin")), bigMd5);
  // A server whose file is longer than its manifest says: cut off at the listed size.
  auto m = json::parse(readText(tmp / "tree/hall/project.manifest"));
  m["assets"][key]["size"] = (3u << 20) - 1;
  m["version"] = "1.0.2";
  writeText(tmp / "tree/hall/project.manifest", m.dump());
  serveJson("1.0.2");
  fs::remove(writable() + "download/src/hall/project.manifest");
  EXPECT_FALSE(runUpdate());
  EXPECT_TRUE(logged("body larger than the 3145727 bytes listed"));
  EXPECT_FALSE(fs::exists(writable() + "download/src/hall_temp/src/big.bin"));
}

struct SignatureCase {
  const char* name;
  bool sign;
  bool otherKey;
  bool tamper;
  bool ok;
};

class SignedUpdate : public UpdateFlowBase, public ::testing::WithParamInterface<SignatureCase> {
 protected:
  Transport transport() const override { return Transport::kLoopback; }
};

TEST_P(SignedUpdate, OnlyAVerifiedManifestIsUsed) {
  const auto& c = GetParam();
  std::string error;
  auto key = assets::generateSigningKey(tmp / "key.pem", &error);
  auto other = assets::generateSigningKey(tmp / "other.pem", &error);
  ASSERT_TRUE(key && other);
  setBuildConfig(json{{"HotUpdatePublicKey", key->publicBase64}});
  if (c.sign)
    pack("1.0.1", c.otherKey ? other : key);
  else
    pack("1.0.1");
  if (c.tamper) {
    std::string m = readText(tmp / "tree/first_hall/project.manifest");
    m.insert(m.find('{') + 1, "\"x\":1,");
    writeText(tmp / "tree/first_hall/project.manifest", m);
  }
  serveJson("1.0.1");
  EXPECT_EQ(runUpdate(), c.ok);
  EXPECT_EQ(storedExists("src/main.cat"), c.ok);
  if (!c.ok) {
    EXPECT_EQ(server->countRequests("first_hall/assets/"), 0);
    EXPECT_FALSE(storedExists("project.manifest"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SignedUpdate,
                         ::testing::Values(SignatureCase{"signed", true, false, false, true},
                                           SignatureCase{"unsigned", false, false, false, false},
                                           SignatureCase{"otherKey", true, true, false, false},
                                           SignatureCase{"tampered", true, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(UpdateFlowTest, FullDiskFailsTheUpdateAndKeepsWhatWasStored) {
  install();
  writeText(tmp / "pkg/src/main.cat", "catalogue v2");
  pack("1.0.2");
  serveJson("1.0.2");
  // Every write below the temporary folder fails, as on a full disk.
  assets::setWriteFailureForTesting(
      [](const std::string& p) { return p.find("hall_temp") != std::string::npos; });
  EXPECT_FALSE(runUpdate());
  EXPECT_TRUE(logged("cannot write " + writable() + "download/src/hall_temp/src/main.cat: no "
                     "space left on the device"))
      << "the cause is named";
  EXPECT_EQ(stored("src/main.cat"), "catalogue v1");
  EXPECT_TRUE(record()->GetCheckedMd5("hall"));
  EXPECT_EQ(record()->GetLocalInfosByModule("hall")["version"], "1.0.1");
  // Space again: the retry by the user brings the update.
  assets::setWriteFailureForTesting({});
  mgr->updateFailTime.clear();
  ASSERT_TRUE(runUpdate());
  EXPECT_EQ(stored("src/main.cat"), "catalogue v2");
}

}  // namespace
}  // namespace lk
