// The simulated hosts: the call conventions, callbacks in later frames, host descriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/host/HostBridge.h"
#include "platform/host/HostDescription.h"
#include "platform/host/JniSignature.h"
#include "support/LoopTest.h"

namespace lk::bridge {
namespace {

// Most tests register and call methods under this class. The last test also counts on it being
// what activityClass() gives while no description has been applied.
const std::string kActivity = HostApp::kDefaultActivityClass;

// Each test starts on Android, because CallHostMethod answers on no other platform tried here; the
// iOS tests switch over themselves.
class HostBridgeTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    hostApp().setPlatform(TargetPlatform::Android);
  }
  void TearDown() override {
    // A test that posts a delivery has to run enough frames for it to come due, even when its
    // handle was released and nothing will be called. The count is read before the base class
    // tears down.
    EXPECT_EQ(hostApp().callbacks().pending(), 0u) << "host callbacks left undelivered";
    LoopTest::TearDown();
  }
};

// ---- signatures ----

struct SigCase {
  // In the refused rows `args` and `result` are fillers; the loop leaves a row once parsing gave
  // nothing.
  const char* sig;
  bool valid;
  size_t args;
  JniType result;
};

TEST(JniSignatureTest, ParsesTheCodesInUseAndRefusesTheRest) {
  // The refused rows break one rule each: no text at all, no result, V as an argument, the
  // unsupported J, a class other than String, a class name without its semicolon, no closing
  // bracket, text after the result, no opening bracket.
  const SigCase cases[] = {
      {"()V", true, 0, JniType::Void},
      {"()Ljava/lang/String;", true, 0, JniType::String},
      {"(Ljava/lang/String;I)V", true, 2, JniType::Void},
      {"(Ljava/lang/String;II)V", true, 3, JniType::Void},
      {"(Ljava/lang/String;Ljava/lang/String;F)Z", true, 3, JniType::Bool},
      {"()I", true, 0, JniType::Int},
      {"(I)F", true, 1, JniType::Float},
      {"", false, 0, JniType::Void},
      {"()", false, 0, JniType::Void},
      {"(V)V", false, 0, JniType::Void},
      {"(J)V", false, 0, JniType::Void},
      {"(Ljava/lang/Object;)V", false, 0, JniType::Void},
      {"(Ljava/lang/String)V", false, 0, JniType::Void},
      {"(I", false, 0, JniType::Void},
      {"(I)VV", false, 0, JniType::Void},
      {"I)V", false, 0, JniType::Void},
  };
  for (const auto& c : cases) {
    auto s = JniSignature::parse(c.sig);
    // Stops the test on a mismatch, so the `continue` below skips only rows that were meant to be
    // refused.
    ASSERT_EQ(s.has_value(), c.valid) << c.sig;
    if (!s) continue;
    EXPECT_EQ(s->args.size(), c.args) << c.sig;
    EXPECT_EQ(s->result, c.result) << c.sig;
  }
}

// A TextCallback fits code I, since the host receives an int handle in its place. An int is also
// taken for F, as the 2 in the price position shows, but a bool is not, and an int does not pass
// for Z.
TEST(JniSignatureTest, ArgumentsMustFitTheirCodes) {
  TextCallback cb = [](const std::string&) {};
  struct Case {
    const char* sig;
    JniArgs args;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"(Ljava/lang/String;I)V", {std::string("tag"), cb}, true},
      {"(Ljava/lang/String;I)V", {std::string("tag"), 7}, true},
      {"(Ljava/lang/String;I)V", {std::string("tag")}, false},
      {"(Ljava/lang/String;I)V", {std::string("tag"), cb, 1}, false},
      {"(Ljava/lang/String;I)V", {7, cb}, false},
      {"(Ljava/lang/String;Ljava/lang/String;F)Z",
       {std::string("e"), std::string("USD"), 2.5f},
       true},
      {"(Ljava/lang/String;Ljava/lang/String;F)Z", {std::string("e"), std::string("USD"), 2}, true},
      {"(Ljava/lang/String;Ljava/lang/String;F)Z",
       {std::string("e"), std::string("USD"), true},
       false},
      {"(Z)V", {true}, true},
      {"(Z)V", {1}, false},
      {"(F)V", {cb}, false},
  };
  // The parsed signature is used without a check, so each row needs a valid one; text that must be
  // refused belongs in the test above.
  for (const auto& c : cases)
    EXPECT_EQ(JniSignature::parse(c.sig)->accepts(c.args), c.fits) << c.sig;
}

// ---- Android ----

TEST_F(HostBridgeTest, CallbackHandleIsCalledWithOneTextInALaterFrame) {
  // Copies of what the host method was given, kept so the test can look at them after the call has
  // returned.
  std::vector<JniValue> seen;
  hostApp().android().setMethod(kActivity, "getSystemModel", "(Ljava/lang/String;I)V",
                                [&](AndroidHost& h, const std::vector<JniValue>& args) {
                                  seen = args;
                                  // Asks for delivery three frames on and for the handle to be
                                  // released after it, which is what brings liveHandles() back to
                                  // 0 at the end.
                                  h.callBack(std::get<int>(args[1]), "Pixel 7", 3,
                                             AndroidHost::AfterDelivery::Release);
                                  return JniValue{};
                                });
  // Each text is stored with the frame it arrived in, so the delay can be checked exactly and not
  // just the order.
  std::vector<std::pair<std::string, uint64_t>> got;
  auto answer = CallHostMethod(
      kActivity, "getSystemModel",
      {std::string("getSystemModel"),
       TextCallback([&](const std::string& t) { got.emplace_back(t, clock_.frame()); })},
      "(Ljava/lang/String;I)V");
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(answer.result));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::get<std::string>(seen[0]), "getSystemModel");
  EXPECT_TRUE(std::holds_alternative<int>(seen[1])) << "the host sees a handle, not a function";
  EXPECT_TRUE(got.empty()) << "never inside the call";

  uint64_t start = clock_.frame();
  // Two frames are one short of the delay of 3, so nothing may have come yet; the single frame
  // after them makes the delivery due at start + 3.
  runFrames(2);
  EXPECT_TRUE(got.empty());
  runFrames(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "Pixel 7");
  EXPECT_EQ(got[0].second, start + 3);
  EXPECT_EQ(hostApp().android().liveHandles(), 0u);
}

// Both host methods ask for a callback before they fail. The call therefore has to withdraw the
// handle it gave out, or "late" would still reach the caller of a call that answered false.
TEST_F(HostBridgeTest, FailedCallsAnswerFalseAndNeverCallBack) {
  auto& a = hostApp().android();
  a.setMethod(kActivity, "answersNothing", "(I)V",
              [](AndroidHost& h, const std::vector<JniValue>& args) -> std::optional<JniValue> {
                h.callBack(std::get<int>(args[0]), "late");
                return std::nullopt;
              });
  a.setMethod(kActivity, "answersWrongType", "(I)Z",
              [](AndroidHost& h, const std::vector<JniValue>& args) -> std::optional<JniValue> {
                h.callBack(std::get<int>(args[0]), "late");
                // A string cannot be the result of a method whose signature ends in Z, so the
                // bridge turns this answer into a failed call.
                return JniValue{std::string("yes")};
              });
  int calls = 0;
  TextCallback cb = [&](const std::string&) { ++calls; };
  struct Case {
    const char* cls;
    const char* method;
    JniArgs args;
    const char* sig;
  };
  // The rows fail at successive stages. The first five never get as far as a host method: in the
  // third, for example, "answersNothing" is registered as (I)V and the call asks for (I)Z, which
  // counts as a different method. Only the last two run their method and post a delivery.
  const std::vector<Case> cases = {
      {"app/other/Activity", "answersNothing", {cb}, "(I)V"},             // no such class
      {kActivity.c_str(), "noSuchMethod", {cb}, "(I)V"},                  // no such method
      {kActivity.c_str(), "answersNothing", {cb}, "(I)Z"},                // other signature
      {kActivity.c_str(), "answersNothing", {std::string("x")}, "(I)V"},  // misfit
      {kActivity.c_str(), "answersNothing", {cb}, "(I"},                  // invalid signature
      {kActivity.c_str(), "answersNothing", {cb}, "(I)V"},                // the host gives nothing
      {kActivity.c_str(), "answersWrongType", {cb}, "(I)Z"},  // answer misfits the result
  };
  for (const auto& c : cases) {
    auto answer = CallHostMethod(c.cls, c.method, c.args, c.sig);
    EXPECT_FALSE(answer.ok) << c.method << c.sig;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(answer.result));
  }
  // Lets the deliveries posted by the last two rows come due, so a count of 0 shows they were
  // dropped and not merely still waiting.
  runFrames(3);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(a.liveHandles(), 0u);
}

TEST_F(HostBridgeTest, OnlyAndroidHasTheJavaBridge) {
  // The method is registered before the loop, so a failure in it comes from the platform and not
  // from a missing method.
  hostApp().android().setMethod(
      kActivity, "GetSDKVersion", "()I",
      [](AndroidHost&, const std::vector<JniValue>&) { return JniValue{33}; });
  for (auto p :
       {TargetPlatform::IOS, TargetPlatform::Windows, TargetPlatform::Mac, TargetPlatform::Other}) {
    hostApp().setPlatform(p);
    EXPECT_FALSE(CallHostMethod(kActivity, "GetSDKVersion", {}, "()I").ok) << targetPlatformName(p);
  }
  // On the other platforms the call is turned away before it reaches the Android host, so it
  // leaves no record either.
  EXPECT_TRUE(hostApp().android().calls().empty());
  // The same call succeeds once the platform is back, which rules out a mistake in the name or
  // signature.
  hostApp().setPlatform(TargetPlatform::Android);
  auto answer = CallHostMethod(kActivity, "GetSDKVersion", {}, "()I");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(std::get<int>(answer.result), 33);
}

// None of these methods is registered, so the record also takes calls that fail. With five calls
// more than the limit, m0 to m4 fall out at the front and m5 becomes the oldest.
TEST_F(HostBridgeTest, CallRecordKeepsOnlyTheLatestCalls) {
  for (size_t i = 0; i < AndroidHost::kMaxCallRecords + 5; ++i)
    (void)CallHostMethod(kActivity, "m" + std::to_string(i), {}, "()V");
  const auto& calls = hostApp().android().calls();
  ASSERT_EQ(calls.size(), AndroidHost::kMaxCallRecords);
  EXPECT_EQ(calls.front().method, "m5");
  EXPECT_EQ(calls.back().method, "m" + std::to_string(AndroidHost::kMaxCallRecords + 4));
}

TEST_F(HostBridgeTest, ReleasedHandleIsNotCalledAndDeliveriesKeepPostOrder) {
  // The host method only stores the handles, so the test can call them back itself, in an order of
  // its choosing: handles[0] belongs to "a", handles[1] to "b".
  std::vector<int> handles;
  hostApp().android().setMethod(kActivity, "keep", "(I)V",
                                [&](AndroidHost&, const std::vector<JniValue>& args) {
                                  handles.push_back(std::get<int>(args[0]));
                                  return JniValue{};
                                });
  std::vector<std::string> got;
  // `who` is captured by value because the callback outlives this lambda's call; `got` lives until
  // the end of the test and can be held by reference.
  auto record = [&](std::string who) {
    return TextCallback([&got, who](const std::string& t) { got.push_back(who + ":" + t); });
  };
  ASSERT_TRUE(CallHostMethod(kActivity, "keep", {record("a")}, "(I)V").ok);
  ASSERT_TRUE(CallHostMethod(kActivity, "keep", {record("b")}, "(I)V").ok);
  auto& a = hostApp().android();
  // Four deliveries are posted for the same frame, b, a, b, a, and then handle a is released.
  // Whether a handle is live is decided at delivery, so "2" is lost as well as "dropped", and b's
  // two texts keep their order.
  a.callBack(handles[1], "1");
  a.callBack(handles[0], "2");
  a.callBack(handles[1], "3");
  a.callBack(handles[0], "dropped");
  a.release(handles[0]);
  runFrames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"b:1", "b:3"}));
  // Handle b was called twice above, so a delivery without AfterDelivery::Release leaves its
  // handle live; it is released by hand here.
  a.release(handles[1]);
}

// A delivery that could add to the frame being delivered might keep that frame from ever ending.
TEST_F(HostBridgeTest, DeliveryThatPostsAnotherSendsItToALaterFrame) {
  auto& q = hostApp().callbacks();
  std::vector<uint64_t> frames;
  q.post(1, [&] {
    frames.push_back(clock_.frame());
    // Posted from inside a delivery with a delay of 0, this still waits for the next frame: if the
    // outer one runs in frame n, this one runs in n + 1.
    q.post(0, [&] { frames.push_back(clock_.frame()); });  // 0 counts as 1
  });
  runFrames(3);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], frames[0] + 1);
}

// ---- iOS ----

TEST_F(HostBridgeTest, PlatBridgeCallbacksReceiveATableOrNothingLater) {
  hostApp().setPlatform(TargetPlatform::IOS);
  // iOS methods find their arguments by name and receive the callback itself, with no int handle
  // between as on Android.
  hostApp().ios().setMethod("ClipboardText", [](IosHost& h, const IosArgs& args) {
    auto fn = std::get<TableCallback>(args.at("text"));
    h.callBack(fn, IosTable{{"iOStext", std::string("hello")}}, 1);
    // An absent table is delivered as an empty optional, which the receiver can tell from a table
    // without members.
    h.callBack(fn, std::nullopt, 2);
  });
  std::vector<std::optional<IosTable>> got;
  CallPlatBridge(
      "ClipboardText",
      {{"text", TableCallback([&](const std::optional<IosTable>& t) { got.push_back(t); })}});
  EXPECT_TRUE(got.empty());
  runFrames(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<std::string>(got[0]->at("iOStext")), "hello");
  runFrames(1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[1].has_value());

  // The class must be PlatBridge, and only iOS reaches it.
  EXPECT_FALSE(hostApp().ios().call("OtherBridge", "ClipboardText", {}));
  hostApp().setPlatform(TargetPlatform::Android);
  // Empties the record of earlier calls, so the check below sees only what the call made on
  // Android may have added.
  hostApp().ios().clearCalls();
  CallPlatBridge("ClipboardText", {});
  EXPECT_TRUE(hostApp().ios().calls().empty());
}

// ---- host descriptions ----

TEST_F(HostBridgeTest, SampleDescriptionsLoadAndAnswerAsWritten) {
  // The order matters: both Android files describe GetSDKVersion, and the 22 expected below is the
  // answer of the one loaded last.
  for (const char* f : {"android.json", "android-old.json", "ios.json"}) {
    ASSERT_EQ(loadHostDescriptionFile(hostApp(), std::string(LK_SOURCE_DIR) + "/samples/host/" + f),
              std::nullopt)
        << f;
  }
  // android-old.json came after android.json and replaced its methods of the same key.
  auto sdk = CallHostMethod(kActivity, "GetSDKVersion", {}, "()I");
  ASSERT_TRUE(sdk.ok);
  EXPECT_EQ(std::get<int>(sdk.result), 22);
  std::vector<std::string> got;
  auto answer = CallHostMethod(kActivity, "RequestPermission",
                               {std::string("android.permission.READ_MEDIA_IMAGES"),
                                TextCallback([&](const std::string& t) { got.push_back(t); })},
                               "(Ljava/lang/String;I)Z");
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(std::get<bool>(answer.result));
  EXPECT_TRUE(got.empty());
  // The answer itself came back at once as true, while the text "success" comes through the
  // callback one frame later.
  runFrames(1);
  EXPECT_EQ(got, std::vector<std::string>{"success"});
  EXPECT_EQ(hostApp().android().liveHandles(), 0u) << "released after its delivery";
  // Methods only the newer host had are still there (a description adds to the host).
  EXPECT_TRUE(hostApp().android().hasMethod(kActivity, "getInstallReferrer", "(I)V"));
}

// One description covers the ways a host can fall short: no clipboard, no existence test, a method
// that fails, a method that is missing, and a callback that brings no table.
TEST_F(HostBridgeTest, DescriptionCallbacksMissingAndFailures) {
  ASSERT_EQ(loadHostDescriptionText(hostApp(), R"({
    "activityClass": "app/test/Main",
    "existenceTest": false,
    "clipboard": null,
    "android": {"app/test/Main": {
      "goPhotoAlbum(Ljava/lang/String;II)V": {"callbacks": [
        {"arg": 1, "text": "img", "frames": 2}, {"arg": 2, "text": "3", "frames": 1},
        {"arg": 1, "text": "img2", "frames": 4}]},
      "GetExternalPath()Ljava/lang/String;": {"fail": true},
      "GetSDKVersion()I": "missing"
    }},
    "ios": {"getSystemModel": {"callbacks": [{"arg": "model", "table": null, "frames": 2}]}}
  })"),
            std::nullopt);
  EXPECT_EQ(hostApp().activityClass(), "app/test/Main");
  EXPECT_FALSE(hostApp().javaBridge().checkStaticMethod);
  // A null clipboard makes both reading and writing give nothing, so a caller can tell it from a
  // clipboard holding empty text.
  EXPECT_EQ(GetClipBoardString(), std::nullopt);
  EXPECT_EQ(SetClipBoardString("x"), std::nullopt);

  std::vector<std::string> got;
  auto cb = [&](std::string who) {
    return TextCallback([&got, who](const std::string& t) { got.push_back(who + "=" + t); });
  };
  ASSERT_TRUE(CallHostMethod("app/test/Main", "goPhotoAlbum",
                             {std::string("goPhotoAlbum"), cb("image"), cb("size")},
                             "(Ljava/lang/String;II)V")
                  .ok);
  // Deliveries follow their frame numbers and not their place in the list: argument 2 at frame 1,
  // then argument 1 at frames 2 and 4. The handle of argument 1 has to outlive its first delivery
  // and may go only after the second.
  runFrames(4);
  EXPECT_EQ(got, (std::vector<std::string>{"size=3", "image=img", "image=img2"}));
  EXPECT_EQ(hostApp().android().liveHandles(), 0u);

  // A method marked "fail" exists for an existence test and still fails when called.
  EXPECT_TRUE(
      hostApp().android().hasMethod("app/test/Main", "GetExternalPath", "()Ljava/lang/String;"));
  EXPECT_FALSE(CallHostMethod("app/test/Main", "GetExternalPath", {}, "()Ljava/lang/String;").ok);
  EXPECT_FALSE(CallHostMethod("app/test/Main", "GetSDKVersion", {}, "()I").ok);

  hostApp().setPlatform(TargetPlatform::IOS);
  // Counts only deliveries without a table, so a result of 1 means the callback came and brought
  // nothing.
  int nothing = 0;
  CallPlatBridge("getSystemModel", {{"model", TableCallback([&](const std::optional<IosTable>& t) {
                                       if (!t) ++nothing;
                                     })}});
  runFrames(2);
  EXPECT_EQ(nothing, 1);
}

TEST_F(HostBridgeTest, BadDescriptionIsRefusedWholeWithThePlaceAtFault) {
  // Each row pairs a description with a piece of the error it must produce. The piece names the
  // key or rule at fault, so the rest of the wording can change without breaking the test.
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "not valid JSON"},
      {"[]", "expected a JSON object"},
      {R"({"platform": "android"})", "unknown key \"platform\""},
      {R"({"activityClass": ""})", "activityClass"},
      {R"({"existenceTest": "yes"})", "existenceTest"},
      {R"({"clipboard": 3})", "clipboard"},
      {R"({"android": {"C": {"noSignature": {}}}})", "method name + signature"},
      {R"({"android": {"C": {"m(J)V": {}}}})", "invalid signature"},
      {R"({"android": {"C": {"m()I": {}}}})", "\"return\" is needed"},
      {R"({"android": {"C": {"m()I": {"return": "33"}}}})", "does not fit"},
      {R"({"android": {"C": {"m()V": {"return": 1}}}})", "does not fit"},
      {R"({"android": {"C": {"m(Ljava/lang/String;)V": {"callbacks": [{"arg": 0, "text": "x"}]}}}})",
       "code I"},
      {R"({"android": {"C": {"m(I)V": {"callbacks": [{"arg": 0, "text": "x", "frames": 0}]}}}})",
       "frames"},
      {R"({"android": {"C": {"m(I)V": {"callbacks": [{"arg": 0}]}}}})", "\"text\""},
      {R"({"android": {"C": {"m(I)V": "absent"}}})", "expected \"missing\" or an object"},
      {R"({"ios": {"m": {"callbacks": [{"arg": "f"}]}}})", "\"table\" is needed"},
      {R"({"ios": {"m": {"callbacks": [{"arg": "f", "table": {"x": [1]}}]}}})", "member \"x\""},
      {R"({"ios": {"m": {"answer": 1}}})", "unknown key \"answer\""},
  };
  for (const auto& [text, needle] : cases) {
    auto err = loadHostDescriptionText(hostApp(), text);
    ASSERT_TRUE(err.has_value()) << text;
    EXPECT_NE(err->find(needle), std::string::npos) << *err;
  }
  // A good part beside a bad one is not applied either.
  auto err = loadHostDescriptionText(
      hostApp(), R"({"activityClass": "x/Y", "android": {"C": {"ok()V": {}, "bad()I": {}}}})");
  // "bad()I" lacks the return value its signature needs. The new activity class and the
  // well-formed "ok()V" must then be left out too, so the whole text has to be checked before the
  // host is changed.
  ASSERT_TRUE(err.has_value());
  // This also covers the rows above, since none of them may have changed the class.
  EXPECT_EQ(hostApp().activityClass(), kActivity);
  EXPECT_FALSE(hostApp().android().hasMethod("C", "ok", "()V"));
  // A file that cannot be read is reported through the returned error, just like bad content.
  EXPECT_TRUE(loadHostDescriptionFile(hostApp(), "/nonexistent/host.json").has_value());
}

}  // namespace
}  // namespace lk::bridge
