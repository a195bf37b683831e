// Device on the four systems: host calls and their later answers, and each system's
// fallbacks and constants.
#include "launcherkit/base/Device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bootstrap/BuildConfigAccess.h"
#include "bootstrap/ReportSources.h"
#include "bootstrap/utils.h"
#include "launcherkit/LobbyGameManager.h"
#include "platform/Host.h"
#include "platform/fs/FileUtils.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/HostTest.h"
#include "support/ScopedLoader.h"

namespace lk {
namespace {

using bridge::AndroidHost;
using bridge::HostScalar;
using bridge::IosArgs;
using bridge::IosHost;
using bridge::IosTable;
using bridge::JniValue;
using bridge::TableCallback;
using bridge::TargetPlatform;

// The fake Android methods below are registered under this class, together with a method name and
// a JNI signature. All three have to match the call that Device makes.
const std::string kActivity = bridge::HostApp::kDefaultActivityClass;

// Common ground for the Device tests. A test picks a system with usePlatform, gives the fake host
// the methods it needs, makes a Device and then runs frames, because many host answers arrive some
// frames after the call. The host methods have to be in place before newDevice, since the
// constructor already asks the host for several values.
class DeviceTest : public test::HostTest {
 protected:
  // The base fixture comes up first here and goes down last in TearDown, so the module registry
  // and the runner exist for as long as a Device may need them.
  void SetUp() override {
    HostTest::SetUp();
    registerDeviceModule(modules());
  }
  void TearDown() override {
    // The constructor's shell task runs at the runner's first tick; the runner drops it and
    // its scheduler entry at the ticks after.
    EXPECT_TRUE(runUntil([] { return !utils::hasShellScheduler(); }, 10));
    HostTest::TearDown();
  }
  // A new Device as the module gives it.
  std::shared_ptr<Device> newDevice() {
    // Dropping the cache entry right after the load makes the next require build another instance.
    // Without it, the loops below would test the first Device again under each new setting.
    auto d = modules().require<Device>(kDeviceModule);
    modules().drop(kDeviceModule);
    return d;
  }
  // Sets an Android method that answers at once with `value` and counts its calls.
  int* answer(const std::string& method, const std::string& sig, JniValue value) {
    // The count is shared between the host method and counters_, so the raw pointer handed back
    // stays valid after clearMethods has destroyed the method.
    auto count = std::make_shared<int>(0);
    counters_.push_back(count);
    app().android().setMethod(kActivity, method, sig,
                              [count, value](AndroidHost&, const std::vector<JniValue>&) {
                                ++*count;
                                return value;
                              });
    return count.get();
  }
  // The permission names HasPermission / RequestPermission were asked about.
  std::vector<std::string> asked;
  // HasPermission answers at once. RequestPermission returns true at once, meaning only that the
  // request was started, and its real answer comes through the callback two frames later. Both
  // note the permission name in asked, with a prefix that tells a check from a request.
  void recordPermissions(bool has, const std::string& requestAnswer) {
    app().android().setMethod(kActivity, "HasPermission", "(Ljava/lang/String;)Z",
                              [this, has](AndroidHost&, const std::vector<JniValue>& a) {
                                asked.push_back("has:" + std::get<std::string>(a[0]));
                                return JniValue{has};
                              });
    app().android().setMethod(
        kActivity, "RequestPermission", "(Ljava/lang/String;I)Z",
        [this, requestAnswer](AndroidHost& h, const std::vector<JniValue>& a) {
          asked.push_back("request:" + std::get<std::string>(a[0]));
          // Release gives the callback handle back after this one delivery, so the test has no
          // handle of its own to free.
          h.callBack(std::get<int>(a[1]), requestAnswer, 2, AndroidHost::AfterDelivery::Release);
          return JniValue{true};
        });
  }
  engine::GLView& view() { return host().director.getOpenGLView(); }
  // Puts a manager into the slot of the environment where album results are delivered, and returns
  // it so that a test can read Image and ImageSize.
  std::shared_ptr<LobbyGameManager> installGameManager() {
    auto gm = std::make_shared<LobbyGameManager>();
    env().set(kGameManagerSlot, gm);
    return gm;
  }

 private:
  std::vector<std::shared_ptr<int>> counters_;
};

// ---- each system's answers ----

struct SystemCase {
  TargetPlatform system;
  const char* sampleHost;                        // "" for none
  // No value means that the system has not answered, which differs from an empty string, an answer
  // that happens to be empty.
  std::optional<std::string> model, id, memory;  // at once
  // The same three values as the getters give them after the host has had its frames.
  std::optional<std::string> modelLater, idLater, memoryLater;
  int phoneType;
  // No value where CopyString gives neither success nor failure, as on Mac and Other.
  std::optional<bool> copied;
  bool hasSave;
  std::string referrer;
  bool storage;
};

class DeviceSystemTest : public DeviceTest, public ::testing::WithParamInterface<SystemCase> {};

// Runs once for each system. The part before runFrames sees only what is known at construction,
// the part after it also what the host sent later.
TEST_P(DeviceSystemTest, AnswersAtOnceAndAfterTheHostHasAnswered) {
  const auto& c = GetParam();
  usePlatform(c.system);
  // Tests the first character, so an empty name skips the loading.
  if (*c.sampleHost) loadSampleHost(c.sampleHost);
  auto d = newDevice();
  EXPECT_EQ(d->platform, c.model);
  EXPECT_EQ(d->deviceID, c.id);
  EXPECT_EQ(d->totalMemory, c.memory);
  EXPECT_EQ(d->GetPhoneType(), c.phoneType);
  EXPECT_FALSE(d->isArch64());
  EXPECT_EQ(d->Has_SaveImageToGallery(), c.hasSave);
  EXPECT_EQ(d->HasStoragePermission(), c.storage);
  EXPECT_EQ(d->CopyString("copied text"), c.copied);
  EXPECT_EQ(d->currentScreenType, Device::Unknown_Screen_Type);
  std::vector<std::string> referrers;
  // Asked before any frame has run, so on Android the callback has to wait for the host. The size
  // check below also catches a callback that is called twice.
  d->GetInstallReferrerUrl([&](const std::string& u) { referrers.push_back(u); });

  runFrames(6);
  EXPECT_EQ(d->GetSystemModel(), c.modelLater);
  EXPECT_EQ(d->GetDeviceID(), c.idLater);
  EXPECT_EQ(d->GetTotalMemory(), c.memoryLater);
  ASSERT_EQ(referrers.size(), 1u);
  EXPECT_EQ(referrers[0], c.referrer);
  // The default "nil" tells a key that was never written from one that holds an empty string. Only
  // Android writes it.
  EXPECT_EQ(userDefaults().getStringForKey("ReferrerUrl", "nil"),
            c.system == TargetPlatform::Android ? c.referrer : "nil");
  EXPECT_EQ(d->GetExternalPath(),
            c.system == TargetPlatform::Android ? "/storage/emulated/0/" : writableDir);
}

const std::string kHostIdDigest = "6d7e9146fdc6416658b5e148489e7172";  // MD5("a1b2c3d4e5f60718")
const std::string kReferrer = "utm_source=google-play&utm_medium=organic";

// Windows and Mac know their values at once and Other never gets any. iOS gains its model and
// memory later while its id stays empty, and Android starts with nothing and gains all three.
INSTANTIATE_TEST_SUITE_P(
    Systems, DeviceSystemTest,
    ::testing::Values(SystemCase{TargetPlatform::Windows, "", "windows", "", "1400", "windows", "",
                                 "1400", 3, true, true, "not_android", true},
                      SystemCase{TargetPlatform::Mac, "", "windows", "cvu-xqvf427", "1400",
                                 "windows", "cvu-xqvf427", "1400", 3, std::nullopt, false,
                                 "not_android", true},
                      SystemCase{TargetPlatform::Other, "", std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, -1,
                                 std::nullopt, false, "not_android", true},
                      SystemCase{TargetPlatform::IOS, "ios.json", std::nullopt, "", std::nullopt,
                                 "iPhone14,5", "", "5840", 2, true, true, "not_android", true},
                      // The sample host has SDK level 33 and no media-images permission.
                      SystemCase{TargetPlatform::Android, "android.json", std::nullopt,
                                 std::nullopt, std::nullopt, "Pixel 7", kHostIdDigest, "7812", 1,
                                 true, true, kReferrer, false}),
    [](const auto& info) { return std::string(bridge::targetPlatformName(info.param.system)); });

// ---- Android ----

TEST_F(DeviceTest, AndroidAsksAgainUntilAnsweredAndKeepsTheLastAnswer) {
  usePlatform(TargetPlatform::Android);
  std::vector<int> handles;
  // This fake only collects the callback handles and does not answer, which leaves the number and
  // the order of the answers to the test.
  app().android().setMethod(kActivity, "getSystemModel", "(Ljava/lang/String;I)V",
                            [&](AndroidHost&, const std::vector<JniValue>& a) {
                              EXPECT_EQ(std::get<std::string>(a[0]), "getSystemModel");
                              handles.push_back(std::get<int>(a[1]));
                              return JniValue{};
                            });
  auto d = newDevice();
  // Nothing is cached yet, so each of these two calls asks the host again and adds a handle.
  EXPECT_EQ(d->GetSystemModel(), std::nullopt);
  EXPECT_EQ(d->GetSystemModel(), std::nullopt);
  ASSERT_EQ(handles.size(), 3u);  // the constructor's and two more
  // The newest request is answered first and the constructor's last. Both arrive before the check,
  // and the one delivered last wins: the model ends as "first", whatever the order of asking.
  app().android().callBack(handles[2], "second");
  app().android().callBack(handles[0], "first");
  runFrames(1);
  EXPECT_EQ(d->GetSystemModel(), "first");
  EXPECT_EQ(handles.size(), 3u) << "a cached model is not asked for again";
  // These handles were answered without Release, and handles[1] not at all, so the test has to
  // free them itself.
  for (int h : handles) app().android().release(h);
}

TEST_F(DeviceTest, AndroidDeviceIdIsTheDigestOfTheHostsIdNeverTheIdItself) {
  usePlatform(TargetPlatform::Android);
  // An empty host id stays empty and is not turned into the digest of an empty string, so a
  // missing id can still be recognised.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a1b2c3d4e5f60718", kHostIdDigest},
      {"9774d56d682e549c", "cf95dc53f383f9a836fd749f3ef439cd"},
  };
  for (const auto& [hostId, digest] : cases) {
    app().android().setMethod(kActivity, "getDeviceIDInd", "(Ljava/lang/String;I)V",
                              [hostId](AndroidHost& h, const std::vector<JniValue>& a) {
                                // The method is registered as getDeviceIDInd, but the name passed
                                // as its first argument is getDeviceID.
                                EXPECT_EQ(std::get<std::string>(a[0]), "getDeviceID");
                                h.callBack(std::get<int>(a[1]), hostId, 1,
                                           AndroidHost::AfterDelivery::Release);
                                return JniValue{};
                              });
    auto d = newDevice();
    // Reads the field directly, because the getter could send another request while no id is
    // there.
    EXPECT_EQ(d->deviceID, std::nullopt);
    runFrames(1);
    ASSERT_TRUE(d->deviceID.has_value());
    EXPECT_EQ(*d->deviceID, digest);
  }
}

TEST_F(DeviceTest, ClipboardOnEachSystem) {
  struct Case {
    TargetPlatform system;
    std::function<void()> arrange;
    // One entry for each call of the callback: {""} is a call with empty text, while {} means that
    // the callback is never called, as on Mac.
    std::vector<std::string> delivered;
  };
  auto androidAnswer = [this](std::string text) {
    // Returns a function instead of setting the method here, because the loop clears the host's
    // methods before each case and only then calls arrange.
    return
        [this, text] { answer("GetdatasFromClipboard", "()Ljava/lang/String;", JniValue{text}); };
  };
  // A missing table stands for a failed iOS call, which reaches the caller as the text "error".
  auto iosAnswer = [this](std::optional<IosTable> t) {
    return [this, t] {
      app().ios().setMethod("ClipboardText", [t](IosHost& h, const IosArgs& a) {
        h.callBack(std::get<TableCallback>(a.at("text")), t, 1);
      });
    };
  };
  // The first row's text is one that the host sends in place of a copied text. Device turns
  // exactly that into an empty string, while "abc" passes through unchanged.
  const std::vector<Case> cases = {
      {TargetPlatform::Android, androidAnswer("未复制内容"), {""}},
      {TargetPlatform::Android, androidAnswer("abc"), {"abc"}},
      {TargetPlatform::Android, [] {}, {""}},  // the host lacks the method
      {TargetPlatform::IOS,
       iosAnswer(IosTable{{"iOStext", std::string("from ios")}}),
       {"from ios"}},
      {TargetPlatform::IOS, iosAnswer(std::nullopt), {"error"}},
      {TargetPlatform::Windows,
       [this] {
         app().clipboard() = {true, "desk"};
       },
       {"desk"}},
      {TargetPlatform::Windows,
       [this] {
         // The text is there but the clipboard is not offered, so the caller gets an empty string
         // and not "desk".
         app().clipboard() = {false, "desk"};
       },
       {""}},
      {TargetPlatform::Mac, [] {}, {}},
  };
  for (const auto& c : cases) {
    // Both hosts are emptied so that a row with an empty arrange really runs without the method,
    // and not with the one from the row before.
    app().android().clearMethods();
    app().ios().clearMethods();
    usePlatform(c.system);
    c.arrange();
    auto d = newDevice();
    std::vector<std::string> got;
    d->GetdatasFromClipboard([&](const std::string& t) { got.push_back(t); });
    runFrames(2);
    EXPECT_EQ(got, c.delivered) << bridge::targetPlatformName(c.system);
  }
}

TEST_F(DeviceTest, CopyStringOnWindowsGoesToTheNativeClipboardWhenOffered) {
  // No usePlatform call comes first: the test starts out as Windows, as the log line below
  // confirms.
  auto d = newDevice();
  EXPECT_EQ(d->CopyString("one"), true);
  EXPECT_EQ(app().clipboard().text, "one");
  EXPECT_EQ(countLogs("********CopyString on windows"), 1);
  app().clipboard().offered = false;
  EXPECT_EQ(d->CopyString("two"), false);

  // The instance made under Windows is kept, so CopyString has to look at the system on each call
  // and not once at construction.
  usePlatform(TargetPlatform::Android);
  EXPECT_EQ(d->CopyString("three"), false) << "no copyString on this host";
  // The Android method returns nothing, so a call that goes through counts as success.
  answer("copyString", "(Ljava/lang/String;I)V", JniValue{});
  EXPECT_EQ(d->CopyString("three"), true);
}

struct LevelCase {
  std::optional<int> level;  // nothing: the SDK call fails
  bool has;
  // The exact questions HasStoragePermission may put to the host. An empty list means that it must
  // decide without asking.
  std::vector<std::string> hasAsks;
  std::string requested;
};

// Below level 23 the permission counts as given and the host is not asked. Levels 23 to 32 use the
// write permission, and from 33 on it is the media-images one. So 32 asks for
// WRITE_EXTERNAL_STORAGE and 33 for READ_MEDIA_IMAGES.
TEST_F(DeviceTest, StoragePermissionFollowsTheSdkLevel) {
  usePlatform(TargetPlatform::Android);
  const std::string media = "android.permission.READ_MEDIA_IMAGES";
  const std::string write = "android.permission.WRITE_EXTERNAL_STORAGE";
  const std::vector<LevelCase> cases = {
      {22, true, {}, write},
      {23, false, {"has:" + write}, write},
      {32, false, {"has:" + write}, write},
      {33, false, {"has:" + media}, media},
      {34, false, {"has:" + media}, media},
      {std::nullopt, false, {"has:" + write}, write},  // counts as 30
  };
  for (const auto& c : cases) {
    app().android().clearMethods();
    recordPermissions(false, "denied");
    // Without a level the method stays missing, the call fails and GetSDKVersion falls back to 30,
    // which leads to the write permission.
    if (c.level) answer("GetSDKVersion", "()I", JniValue{*c.level});
    auto d = newDevice();
    EXPECT_EQ(d->GetSDKVersion(), c.level.value_or(30));
    // Emptied before each step, so that the list compared below holds the questions of that one
    // call.
    asked.clear();
    EXPECT_EQ(d->HasStoragePermission(), c.has);
    EXPECT_EQ(asked, c.hasAsks);
    asked.clear();
    std::vector<std::string> answers;
    // True means only that the request went out. The callback must still be silent here and gets
    // "denied" after the two frames. Level 22 sends a request as well, although its check already
    // says true.
    EXPECT_TRUE(d->RequestStoragePermission([&](const std::string& a) { answers.push_back(a); }));
    EXPECT_EQ(asked, std::vector<std::string>{"request:" + c.requested});
    EXPECT_TRUE(answers.empty());
    runFrames(2);
    EXPECT_EQ(answers, std::vector<std::string>{"denied"});
  }
  app().android().clearMethods();
  auto d = newDevice();
  EXPECT_FALSE(d->HasPermission("x")) << "a failed call answers false";
  // When the call fails the false result is the only report; the callback must not run as well, or
  // FAIL ends the test.
  EXPECT_FALSE(d->RequestPermission("x", [](const std::string&) { FAIL(); }));
}

TEST_F(DeviceTest, OtherSystemsNeverRequestStorage) {
  for (auto s : {TargetPlatform::Windows, TargetPlatform::IOS, TargetPlatform::Mac}) {
    usePlatform(s);
    auto d = newDevice();
    EXPECT_FALSE(d->RequestStoragePermission([](const std::string&) { FAIL(); }));
  }
  // Gives a callback that was queued by mistake the frames it needs to run into FAIL.
  runFrames(2);
}

TEST_F(DeviceTest, InstallReferrerIsAskedOnceAndStoredWhateverTheAnswer) {
  usePlatform(TargetPlatform::Android);
  struct Case {
    // No value means the key is absent. A stored empty string is already an answer and keeps the
    // host from being asked again, as the first row shows.
    std::optional<std::string> stored;     // in the user defaults beforehand
    std::optional<std::string> hostSends;  // nothing: the host lacks the method
    std::string delivered;
    bool hostAsked;
  };
  // Stored text wins over the host, whose "never" must not appear. With nothing stored, a missing
  // method, broken JSON, an array, a missing referrerUrl or one that is not a string all end as an
  // empty string, which is then stored like a real answer.
  const std::vector<Case> cases = {
      {"", R"({"referrerUrl":"never"})", "", false},
      {"utm=x", R"({"referrerUrl":"never"})", "utm=x", false},
      {std::nullopt, std::nullopt, "", false},
      {std::nullopt, R"({"state":0,"referrerUrl":"utm_source=a"})", "utm_source=a", true},
      {std::nullopt, R"({"state":1})", "", true},
      {std::nullopt, "not json", "", true},
      {std::nullopt, "[1,2]", "", true},
      {std::nullopt, R"({"referrerUrl":5})", "", true},
  };
  for (const auto& c : cases) {
    // Removes what the case before stored; otherwise it would count as a stored answer and the
    // host would not be asked.
    userDefaults().deleteValueForKey("ReferrerUrl");
    app().android().clearMethods();
    if (c.stored) userDefaults().setStringForKey("ReferrerUrl", *c.stored);
    int asks = 0;
    if (c.hostSends)
      app().android().setMethod(kActivity, "getInstallReferrer", "(I)V",
                                [&](AndroidHost& h, const std::vector<JniValue>& a) {
                                  ++asks;
                                  h.callBack(std::get<int>(a[0]), *c.hostSends, 3,
                                             AndroidHost::AfterDelivery::Release);
                                  return JniValue{};
                                });
    auto d = newDevice();  // asks once, storing only
    std::vector<std::string> got;
    // The host answers three frames after the constructor's request. Only then does the test ask,
    // so the callback is served from the stored value and asks stays at 1.
    runFrames(3);
    d->GetInstallReferrerUrl([&](const std::string& u) { got.push_back(u); });
    runFrames(3);
    EXPECT_EQ(got, std::vector<std::string>{c.delivered}) << c.hostSends.value_or("missing");
    EXPECT_EQ(asks, c.hostAsked ? 1 : 0);
    // Holds in each row, because the stored text and the delivered text are the same, the empty
    // ones included.
    EXPECT_EQ(userDefaults().getStringForKey("ReferrerUrl", "nil"), c.delivered);
  }
}

TEST_F(DeviceTest, ExternalPathFallsBackToTheWritablePath) {
  usePlatform(TargetPlatform::Android);
  auto d = newDevice();
  // Three stages follow on one instance: the method is missing, the method gives no value, the
  // method answers. The first two both end at the writable path but log different lines.
  EXPECT_EQ(d->GetExternalPath(), writableDir);
  EXPECT_TRUE(logged("no sdcard found: use writable path instead: " + writableDir));

  app().android().setMethod(
      kActivity, "GetExternalPath", "()Ljava/lang/String;",
      [](AndroidHost&, const std::vector<JniValue>&) { return std::nullopt; });
  EXPECT_EQ(d->GetExternalPath(), writableDir);
  EXPECT_TRUE(logged("failed to call jni:GetExternalPath()"));

  answer("GetExternalPath", "()Ljava/lang/String;", JniValue{std::string("/sdcard/")});
  EXPECT_EQ(d->GetExternalPath(), "/sdcard/");
}

// ---- the photo album ----

TEST_F(DeviceTest, AndroidAlbumOpensOnlyWithTheStoragePermission) {
  usePlatform(TargetPlatform::Android);
  auto gm = installGameManager();
  struct Case {
    int level;
    bool has;
    std::string requestAnswer;
    bool opened;
  };
  // Level 22 needs no permission, the second case already has it, the third gets it through the
  // request, and the last is refused, so its album must not open.
  for (const Case& c : {Case{22, false, "", true}, Case{33, true, "", true},
                        Case{33, false, "success", true}, Case{30, false, "denied", false}}) {
    app().android().clearMethods();
    loadSampleHost("android-old.json");  // for its album, which answers "null" and "0"
    // Set after the sample host is loaded, so that the level and the permission answers of this
    // case are the ones in force.
    answer("GetSDKVersion", "()I", JniValue{c.level});
    recordPermissions(c.has, c.requestAnswer);
    // The manager is shared by all the cases, so an earlier "null" left here would pass for the
    // result of the present one.
    gm->Image.reset();
    gm->ImageSize.reset();
    auto d = newDevice();
    d->OpenAlbum();
    // Has to cover two waits in a row: the permission answer, two frames late, and then the
    // album's own answer.
    runFrames(40);
    if (c.opened) {
      // The host's words are stored as they come: "null" stays a text and does not become a
      // missing value, and "0" does not become a number.
      EXPECT_EQ(gm->Image, "null") << c.level;
      EXPECT_EQ(gm->ImageSize, HostScalar(std::string("0")));
    } else {
      EXPECT_EQ(gm->Image, std::nullopt);
    }
  }
}

TEST_F(DeviceTest, IosAlbumSizeAboveFiveMebibytesReadsFalse) {
  usePlatform(TargetPlatform::IOS);
  auto gm = installGameManager();
  struct Case {
    HostScalar sent;
    HostScalar stored;
  };
  // The limit is 5 * 1024 * 1024 = 5242880 bytes and still belongs to the accepted sizes. One byte
  // more is stored as the text "false". A size that arrives as text is not compared and passes
  // through.
  const std::vector<Case> cases = {
      {5242880.0, 5242880.0},
      {5242881.0, std::string("false")},
      {12.0, 12.0},
      {std::string("big"), std::string("big")},
  };
  for (const auto& c : cases) {
    app().ios().setMethod("openPIC", [c](IosHost& h, const IosArgs& a) {
      // One function serves both members; each answer brings one of the two.
      auto f = std::get<TableCallback>(a.at("base64"));
      h.callBack(f, IosTable{{"baseoc", std::string("b64")}}, 1);
      h.callBack(std::get<TableCallback>(a.at("picsize")), IosTable{{"sizeoc", c.sent}}, 2);
    });
    auto d = newDevice();
    d->OpenAlbum();
    // The image is due after one frame and the size after two, so single frames show that each
    // answer is stored on its own and neither waits for the other.
    runFrames(1);
    EXPECT_EQ(gm->Image, "b64");
    runFrames(1);
    EXPECT_EQ(gm->ImageSize, c.stored);
  }
}

TEST_F(DeviceTest, WindowsAlbumGivesTheLobbysTestPhoto) {
  auto gm = installGameManager();
  // Takes the place of the module that holds the test photo, so the expected text and size are
  // known here.
  test::ScopedLoader photo("bas64StrPng", [](const std::string&) {
    return std::any(std::string("iVBORw0KGgoAAAANSUhEUg=="));
  });
  auto d = newDevice();
  d->OpenAlbum();
  EXPECT_EQ(gm->Image, "iVBORw0KGgoAAAANSUhEUg==");
  // The size is the length of the base64 text, 24 characters, and not the number of bytes it
  // decodes to. No frame runs before the check, because Windows fills in both values during the
  // call.
  EXPECT_EQ(gm->ImageSize, HostScalar(24.0));
}

// ---- saving to the gallery ----

TEST_F(DeviceTest, WindowsSavesOnePhotoInTheWritableArea) {
  auto d = newDevice();
  std::string a = writeWritable("in/a.png", "first image");
  std::string b = writeWritable("in/b.png", "second");
  EXPECT_TRUE(d->SaveImageToGallery(a, "t", "d"));
  // Both saves go to the same photo.png, so the second replaces the first although the source
  // names differ.
  EXPECT_TRUE(d->SaveImageToGallery(b, "t", "d"));
  const std::string photo = writableDir + "device/photo/photo.png";
  EXPECT_EQ(fileUtils().getStringFromFile(photo), "second");
  EXPECT_EQ(countLogs("收藏成功, 文件已保存至:" + photo), 2);
  size_t entries = 0;
  // Counts the directory's entries to show that the first photo was replaced and not kept under
  // another name.
  for (auto& e : std::filesystem::directory_iterator(writableDir + "device/photo/")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);

  // A missing source has to be noticed before the old photo is touched, since the check below
  // still expects "second".
  EXPECT_FALSE(d->SaveImageToGallery(writableDir + "in/none.png", "t", "d"));
  EXPECT_TRUE(logged("SaveImageToGallery: file not found, " + writableDir + "in/none.png"));
  EXPECT_EQ(fileUtils().getStringFromFile(photo), "second")
      << "a failed save keeps the earlier photo";
}

TEST_F(DeviceTest, GallerySavingOnTheOtherSystems) {
  usePlatform(TargetPlatform::Android);
  auto d = newDevice();
  const std::string sig =
      "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;";
  // On Android the feature exists only if the host has the method, so the same instance changes
  // its answer once the method is set.
  EXPECT_FALSE(d->Has_SaveImageToGallery());
  EXPECT_FALSE(d->SaveImageToGallery("p", "t", "d"));
  answer("SaveImageToGallery", sig, JniValue{std::string("success")});
  EXPECT_TRUE(d->Has_SaveImageToGallery());
  EXPECT_TRUE(d->SaveImageToGallery("p", "t", "d"));
  // The call itself works here; it is the text that decides. "success" gives true, and "failed"
  // gives false.
  answer("SaveImageToGallery", sig, JniValue{std::string("failed")});
  EXPECT_FALSE(d->SaveImageToGallery("p", "t", "d"));

  usePlatform(TargetPlatform::IOS);
  IosArgs passed;
  app().ios().setMethod("saveimage", [&](IosHost&, const IosArgs& a) { passed = a; });
  // iOS gets the image path alone, without title and description. The fake sends no answer back,
  // so true says that the call was made and not that the image was saved.
  EXPECT_TRUE(d->SaveImageToGallery("/img.png", "title", "desc"));
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(std::get<std::string>(passed.at("_imagepath")), "/img.png");

  usePlatform(TargetPlatform::Mac);
  EXPECT_FALSE(d->SaveImageToGallery("/img.png", "title", "desc"));
  EXPECT_TRUE(logged("not support"));
}

// ---- screen type ----

TEST_F(DeviceTest, WindowsScreenTypesAndNoChangeForTheSameType) {
  auto d = newDevice();
  d->setScreenType(Device::V_Screen_Type);
  // In portrait the Windows window is scaled down to 460.8 by 819.2, while the design size stays
  // at 720 by 1280. Landscape below uses 1280 without the scale.
  EXPECT_DOUBLE_EQ(view().getFrameSize().width, 720 * 0.64);
  EXPECT_DOUBLE_EQ(view().getFrameSize().height, 1280 * 0.64);
  EXPECT_DOUBLE_EQ(host().director.getWinSize().width, 720);
  EXPECT_DOUBLE_EQ(host().director.getWinSize().height, 1280);
  EXPECT_DOUBLE_EQ(host().director.getVisibleSize().width, 720);
  EXPECT_DOUBLE_EQ(host().director.getVisibleSize().height, 1280);
  d->setScreenType(Device::H_Screen_Type);
  EXPECT_DOUBLE_EQ(view().getFrameSize().width, 1280);
  EXPECT_DOUBLE_EQ(host().director.getWinSize().width, 1280);
  EXPECT_DOUBLE_EQ(host().director.getWinSize().height, 720);
  // A size that no screen type would set, so any new layout by the next call would show.
  view().setFrameSize(1, 1);
  d->setScreenType(Device::H_Screen_Type);
  EXPECT_DOUBLE_EQ(view().getFrameSize().width, 1) << "the same type again changes nothing";
  d->setScreenType(Device::Unknown_Screen_Type);  // any type but 1 is portrait
  EXPECT_DOUBLE_EQ(host().director.getWinSize().height, 1280);
  // The type is kept as it was given, although the layout is that of portrait.
  EXPECT_EQ(d->currentScreenType, Device::Unknown_Screen_Type);
}

TEST_F(DeviceTest, AndroidDesignSizeKeepsTheWindowShapeAndCoversTheTarget) {
  usePlatform(TargetPlatform::Android);
  std::vector<int> orientations;
  app().android().setMethod(kActivity, "setOrientation", "(I)V",
                            [&](AndroidHost&, const std::vector<JniValue>& a) {
                              orientations.push_back(std::get<int>(a[0]));
                              return JniValue{};
                            });
  // Here frame and win are the sizes before the call, newFrame and design those after it.
  struct Case {
    int type;
    engine::Size frame, win;
    engine::Size newFrame, design;
  };
  // The frame's sides are swapped if they do not fit the orientation, then the shape is scaled
  // until it covers 1280x720, or 720x1280 in portrait. In the second row 1080x2400 becomes
  // 2400x1080; height 720 gives width 720 * 2400 / 1080 = 1600. In the third, width 1280 gives
  // height 1280 * 768 / 1024 = 960.
  const std::vector<Case> cases = {
      {1, {1280, 720}, {1280, 720}, {1280, 720}, {1280, 720}},
      {1, {1080, 2400}, {1080, 2400}, {2400, 1080}, {1600, 720}},  // wider than 16:9
      {1, {2048, 1536}, {1024, 768}, {2048, 1536}, {1280, 960}},   // narrower than 16:9
      {2, {2400, 1080}, {2400, 1080}, {1080, 2400}, {720, 1600}},
      {0, {1920, 1080}, {1920, 1080}, {1080, 1920}, {720, 1280}},
  };
  for (const auto& c : cases) {
    auto d = newDevice();
    // A new instance is at type 0 already; it takes another type first to show that 0 is
    // laid out as portrait.
    if (c.type == Device::Unknown_Screen_Type) d->setScreenType(Device::H_Screen_Type);
    view().setFrameSize(c.frame.width, c.frame.height);
    view().setDesignResolutionSize(c.win.width, c.win.height, engine::ResolutionPolicy::NO_BORDER);
    // Cleared after the window is prepared, since making the Device and the extra type change may
    // log too. The two lines counted below belong to the call under test.
    logs.clear();
    d->setScreenType(c.type);
    EXPECT_DOUBLE_EQ(view().getFrameSize().width, c.newFrame.width);
    EXPECT_DOUBLE_EQ(view().getFrameSize().height, c.newFrame.height);
    EXPECT_DOUBLE_EQ(host().director.getWinSize().width, c.design.width) << c.win.width;
    EXPECT_DOUBLE_EQ(host().director.getWinSize().height, c.design.height) << c.win.width;
    // The host gets the type as it was passed, so 0 goes out as 0 even though it is laid out as
    // portrait.
    EXPECT_EQ(orientations.back(), c.type);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].rfind("size", 0), 0u);
    EXPECT_EQ(logs[1].rfind("winSize", 0), 0u);
  }
}

// ---- the instance ----

TEST_F(DeviceTest, PackageNameArrivesAtTheShellsNextTickAndEachLoadIsANewInstance) {
  setBuildConfig({{"PKG_NAME", "com.example.game"}});
  auto first = modules().require<Device>(kDeviceModule);
  // The name is not read in the constructor but by a task that has not had its tick yet, so a
  // caller has to cope with an empty name at first.
  EXPECT_EQ(first->GetPackageName(), "");
  EXPECT_EQ(utils::shellTaskCount(), 1u) << "a task of the shell's runner, not of the pool";
  EXPECT_TRUE(runUntil([&] { return !first->GetPackageName().empty(); }, 5));
  EXPECT_EQ(first->GetPackageName(), "com.example.game");
  // Without a drop, require keeps giving the cached instance; after the drop below it builds a new
  // one.
  EXPECT_EQ(modules().require<Device>(kDeviceModule), first);
  modules().drop(kDeviceModule);
  auto second = modules().require<Device>(kDeviceModule);
  EXPECT_NE(second, first);
  // The name belongs to the instance: the second one starts empty and waits for its own task,
  // whatever the first already knows.
  EXPECT_EQ(second->GetPackageName(), "");
}

TEST_F(DeviceTest, ReportSourcesReadTheGlobalDeviceAfresh) {
  auto& rs = reportSources();
  // The sources are shared by the whole process. Emptying them first proves that the load fills
  // them in, and emptying them at the end keeps them out of later tests.
  rs = {};
  newDevice();  // the load registers the sources
  ASSERT_TRUE(rs.deviceId && rs.systemModel && rs.hasStoragePermission && rs.externalPath);
  // The Device just loaded was not put into the global slot, and the sources must not fall back on
  // it.
  EXPECT_EQ(rs.deviceId(), std::nullopt) << "no global Device yet";
  usePlatform(TargetPlatform::Mac);
  // The load registers the sources before this instance reaches the slot, so they have to look the
  // slot up at each call to find it.
  env().set(kDeviceSlot, newDevice());
  EXPECT_EQ(rs.deviceId(), "cvu-xqvf427");
  EXPECT_EQ(rs.systemModel(), "windows");
  EXPECT_EQ(rs.hasStoragePermission(), true);
  EXPECT_EQ(rs.externalPath(), writableDir);
  rs = {};
}

TEST_F(DeviceTest, AnswersForADroppedInstanceAreDropped) {
  usePlatform(TargetPlatform::Android);
  loadSampleHost("android.json");
  {
    auto d = newDevice();
    // Leaves the instance with a screen type set as well as requests still open when the block
    // ends and d lets go of it.
    d->setScreenType(1);
  }
  // Answers that arrive now must not reach into the destroyed Device. The referrer goes to the
  // user defaults, so it needs no instance.
  runFrames(6);  // the model, id and memory answers find no instance
  EXPECT_EQ(userDefaults().getStringForKey("ReferrerUrl", "nil"), kReferrer)
      << "the referrer is stored whatever became of the instance";
}

TEST_F(DeviceTest, ExitAppEndsTheApplication) {
  auto d = newDevice();
  d->ExitApp();
  EXPECT_TRUE(host().director.isEnded());
}

}  // namespace
}  // namespace lk
