// The bridge method map: finding and decoding the file, the renaming of Android calls and
// of the existence test, and the systems where nothing is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/HostBridgeEntry.h"
#include "launcherkit/base/Device.h"
#include "runtime/ModuleCache.h"
#include "support/HostTest.h"

namespace lk {
namespace {

using bridge::AndroidHost;
using bridge::JniValue;
using bridge::TargetPlatform;

const std::string kActivity = bridge::HostApp::kDefaultActivityClass;
const std::string kBridge = "com/host/Bridge";
const std::string kSig = "(Ljava/lang/String;I)V";
const std::string kMap = R"({"class": "com/host/Bridge",
  "methods": [["getSystemModel", "m01"], ["GetSDKVersion", "m02"], ["getSystemModel", "m03"]]})";

std::string scramble(const std::string& json, unsigned char key) {
  std::string out;
  out.push_back(static_cast<char>(0xFF));
  out.push_back(static_cast<char>(key));
  for (char c : json) out.push_back(static_cast<char>(c ^ static_cast<char>(key)));
  return out;
}

class HostBridgeEntryTest : public test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    usePlatform(TargetPlatform::Android);
    registerHostBridgeEntry(modules());
    // The host's call record shows where each call went.
    for (const auto& cls : {kActivity, kBridge})
      for (const auto& m : {"getSystemModel", "m01", "m03", "plain"})
        app().android().setMethod(
            cls, m, kSig, [](AndroidHost&, const std::vector<JniValue>&) { return JniValue{}; });
  }
  // Where a call of `method` under the scripts' name went, or "failed".
  std::string whereDoes(const std::string& method) {
    app().android().clearCalls();
    auto a = bridge::CallHostMethod(kActivity, method,
                                    {std::string("tag"), bridge::TextCallback([](auto&) {})}, kSig);
    const auto& calls = app().android().calls();
    if (calls.empty()) return "nothing";
    std::string where = calls.back().className + "." + calls.back().method;
    return a.ok ? where : "failed:" + where;
  }
  std::vector<std::string> mapLogs() const {
    std::vector<std::string> out;
    for (const auto& l : logs)
      if (l.find(".mp") != std::string::npos || l.find("0xFF") != std::string::npos)
        out.push_back(l);
    return out;
  }
};

TEST_F(HostBridgeEntryTest, WithoutAMapCallsGoWhereTheirCallersSay) {
  writeResource("src/temp.json", kMap);  // "mp" without the dot before it
  writeResource("src/main.json", "");
  modules().require(kHostBridgeEntryModule);
  EXPECT_EQ(logs, std::vector<std::string>{".mp file not found or invalid."});
  EXPECT_EQ(whereDoes("getSystemModel"), kActivity + ".getSystemModel");
  EXPECT_EQ(whereDoes("plain"), kActivity + ".plain");
}

struct MapFileCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // the map's own log lines, in order (dumps aside)
  bool renamed;
};

class MapFileTest : public HostBridgeEntryTest,
                    public ::testing::WithParamInterface<MapFileCase> {};

TEST_P(MapFileTest, DecodesPlainAndScrambledFormsAndGivesUpOnFaults) {
  const auto& c = GetParam();
  std::string path = writeResource(std::string("src/") + c.name, c.bytes);
  host_bridge_entry_init();
  std::vector<std::string> expected;
  expected.push_back("found .mp at:" + path);
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(mapLogs(), expected);
  if (c.renamed) {
    // The later pair for the same name replaced the earlier one.
    EXPECT_EQ(whereDoes("getSystemModel"), kBridge + ".m03");
    // A name without a pair keeps its name but still goes to the bridge class.
    EXPECT_EQ(whereDoes("plain"), kBridge + ".plain");
    EXPECT_TRUE(logged(" **** data_ ***** "));
    EXPECT_TRUE(logged("*********  entry_mp ***********"));
    EXPECT_TRUE(logged("*********  host_bridge_class_name ***********"));
  } else {
    EXPECT_EQ(whereDoes("getSystemModel"), kActivity + ".getSystemModel");
    EXPECT_FALSE(logged("entry_mp"));
  }
}

const std::string kNotJson = "not a asscii .mp file, try binary.";
const std::string kInvalid = ".mp file not found or invalid.";

INSTANTIATE_TEST_SUITE_P(
    Table, MapFileTest,
    ::testing::Values(
        MapFileCase{"bridge.mp", kMap, {}, true},
        MapFileCase{"x.mpdata", scramble(kMap, 0x5A), {kNotJson}, true},
        MapFileCase{"key0.mp", scramble(kMap, 0), {kNotJson}, true},
        MapFileCase{"junk.mp",
                    scramble("{not json", 0x21),
                    {kNotJson, ".mp is not a valid json file.", kInvalid},
                    false},
        MapFileCase{"text.mp",
                    "hello",
                    {kNotJson, "not begin with 0xFF, not a valid BINARY .mp file", kInvalid},
                    false},
        MapFileCase{"empty.mp",
                    "",
                    {kNotJson, "not begin with 0xFF, not a valid BINARY .mp file", kInvalid},
                    false},
        MapFileCase{"noclass.mp", R"({"methods": []})", {kInvalid}, false},
        MapFileCase{"badclass.mp", R"({"class": 7, "methods": []})", {kInvalid}, false},
        MapFileCase{
            "nomethods.mp", R"({"class": "com/host/Bridge", "methods": {}})", {kInvalid}, false},
        MapFileCase{"badpair.mp",
                    R"({"class": "com/host/Bridge", "methods": [["a", "b"], ["c"]]})",
                    {kInvalid},
                    false},
        MapFileCase{"array.mp", "[1, 2]", {kInvalid}, false}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(HostBridgeEntryTest, OnlyTheFirstMatchingEntryCounts) {
  writeResource("src/a.mp", "{broken");
  writeResource("src/b.mp", kMap);
  host_bridge_entry_init();
  EXPECT_EQ(countLogs("found .mp at:"), 1);
  EXPECT_TRUE(logged("found .mp at:" + resources_ + "src/a.mp"));
  EXPECT_TRUE(logged(kInvalid));
  EXPECT_EQ(whereDoes("getSystemModel"), kActivity + ".getSystemModel");
}

TEST_F(HostBridgeEntryTest, ExistenceTestIsRenamedAndLogsBothNames) {
  writeResource("src/bridge.mp", kMap);
  host_bridge_entry_init();
  logs.clear();
  EXPECT_TRUE(HasHostMethod(kActivity, "getSystemModel", kSig));
  EXPECT_TRUE(HasHostMethod("any/Class", "plain", kSig));
  EXPECT_FALSE(HasHostMethod(kActivity, "GetSDKVersion", "()I"));  // m02 is not served
  EXPECT_EQ(logs, (std::vector<std::string>{"checkStaticMethod:getSystemModel ==>>  m03",
                                            "checkStaticMethod:plain ==>>  plain",
                                            "checkStaticMethod:GetSDKVersion ==>>  m02"}));
}

TEST_F(HostBridgeEntryTest, RuntimeWithoutExistenceTestCountsEveryOptionalMethodMissing) {
  app().setExistenceTest(false);
  EXPECT_FALSE(HasHostMethod(kActivity, "getSystemModel", kSig));
  EXPECT_EQ(countLogs("no existence test"), 1);

  writeResource("src/bridge.mp", kMap);
  host_bridge_entry_init();
  logs.clear();
  EXPECT_FALSE(HasHostMethod(kActivity, "getSystemModel", kSig));
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], "checkStaticMethod:getSystemModel ==>>  m03");
  EXPECT_NE(logs[1].find("no existence test"), std::string::npos);
}

TEST_F(HostBridgeEntryTest, MapIsReadOncePerProcessAndNeverStacksASecondLayer) {
  // a -> getSystemModel, getSystemModel -> m01: a second layer would send "a" to m01.
  writeResource("src/bridge.mp", R"({"class": "com/host/Bridge",
    "methods": [["a", "getSystemModel"], ["getSystemModel", "m01"]]})");
  modules().require(kHostBridgeEntryModule);
  modules().drop(kHostBridgeEntryModule);
  modules().require(kHostBridgeEntryModule);
  host_bridge_entry_init();
  EXPECT_EQ(countLogs("found .mp at:"), 1);
  EXPECT_EQ(whereDoes("a"), kBridge + ".getSystemModel");
}

TEST_F(HostBridgeEntryTest, OnOtherSystemsTheMapIsReadAndLoggedOnly) {
  writeResource("src/bridge.mp", kMap);
  usePlatform(TargetPlatform::IOS);
  std::vector<std::string> iosCalls;
  app().ios().setMethod("getSystemModel", [&](bridge::IosHost&, const bridge::IosArgs&) {
    iosCalls.push_back("ok");
  });
  host_bridge_entry_init();
  EXPECT_TRUE(logged("*********  entry_mp ***********"));
  bridge::CallPlatBridge("getSystemModel", {});
  EXPECT_EQ(iosCalls.size(), 1u);
  // Had a layer been installed it would show once the app runs the Android bridge.
  usePlatform(TargetPlatform::Android);
  EXPECT_EQ(whereDoes("getSystemModel"), kActivity + ".getSystemModel");
}

}  // namespace
}  // namespace lk
