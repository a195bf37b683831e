// The analytics facade: fan-out order and arguments per back-end, the once-per-install
// flags, Singular's configuration, older hosts and the systems without SDKs.
#include "launcherkit/sdk/Sdk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/BuildConfigAccess.h"
#include "launcherkit/base/Device.h"
#include "launcherkit/sdk/MetaPixel.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/HostTest.h"
#include "support/ScopedLoader.h"

namespace lk {
namespace {

using bridge::AndroidHost;
using bridge::JniValue;
using bridge::TargetPlatform;
using nlohmann::json;

const std::string kActivity = bridge::HostApp::kDefaultActivityClass;
// The JNI signature of a method that takes two strings and returns a boolean. It is given along
// with the name when a host method is set or removed.
const std::string kEventSig = "(Ljava/lang/String;Ljava/lang/String;)Z";
const std::string kKey = "sng-key-0123";
const std::string kSecret = "sng-secret-4567";

// One event as a back-end received it.
struct Sent {
  std::string backend;  // "S", "F" or "M"
  std::string name;
  json args;  // parsed from the text the host received; null for Meta
  // JSON compares by type as well as value, so the text "100" and the number 100 differ. The event
  // tables rely on this to tell the back-ends' formats apart.
  bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << s.backend << ":" << s.name << ":" << s.args.dump();
}

class SdkTest : public test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The real modules are registered first so that the loader below can take the Meta module's
    // place.
    registerSdkModules(modules());
    // The Meta module's own behaviour is tested against a real server; here its global only
    // records what Sdk hands it.
    metaPixel.emplace(kMetaPixelModule, [this](const std::string&) {
      // Counts real loads. A module served from the cache does not run this loader again.
      ++metaLoads;
      // Loading the module publishes the event function in a slot, and that is how Sdk reaches it.
      // The module's own value is left empty.
      env().set(kMetaPixelEventSlot,
                std::make_shared<MetaPixelEventFn>(
                    [this](const std::string& type, std::optional<std::string>) {
                      sent.push_back({"M", type, nullptr});
                    }));
      return std::any();
    });
    usePlatform(TargetPlatform::Android);
    loadSampleHost("android.json");
    recordBackend("S", "singular_eventJSON");
    recordBackend("F", "firebase_eventJSON");
    app().android().setMethod(
        kActivity, "singular_initSDK", kEventSig,
        [this](AndroidHost&, const std::vector<JniValue>& a) {
          // Key and secret are joined into one text, so a swapped pair would show as well as a
          // missing one.
          initSDK.push_back(std::get<std::string>(a[0]) + "/" + std::get<std::string>(a[1]));
          return JniValue{true};
        });
    // Must be set before a test builds its Sdk, because the constructor decides from it whether
    // Singular is used.
    setBuildConfig({{"SingularApiKey", kKey}, {"SingularSecret", kSecret}});
  }
  void recordBackend(const std::string& tag, const std::string& method) {
    app().android().setMethod(
        kActivity, method, kEventSig, [this, tag](AndroidHost&, const std::vector<JniValue>& a) {
          // The tag is captured by value because the host keeps this function after recordBackend
          // returns. Text that is not valid JSON makes parse throw and fails the test.
          sent.push_back(
              {tag, std::get<std::string>(a[0]), json::parse(std::get<std::string>(a[1]))});
          return JniValue{true};
        });
  }
  void TearDown() override {
    // The loader's function captures this fixture and belongs to the module registry, so it is
    // removed before the base class takes its state down.
    metaPixel.reset();
    HostTest::TearDown();
  }
  std::optional<test::ScopedLoader> metaPixel;

  std::vector<Sent> sent;
  std::vector<std::string> initSDK;
  int metaLoads = 0;
};

struct FanOutCase {
  const char* name;
  std::function<void(Sdk&)> run;
  std::vector<Sent> expected;
};

class SdkFanOutTest : public SdkTest, public ::testing::WithParamInterface<FanOutCase> {};

TEST_P(SdkFanOutTest, EachEventReachesTheBackEndsInOrder) {
  Sdk sdk;
  // Whatever building the Sdk may have sent is discarded, so the list holds only the events of the
  // case.
  sent.clear();
  GetParam().run(sdk);
  EXPECT_EQ(sent, GetParam().expected);
}

const json kEmpty = json::object();

// Singular gets amounts as text and Firebase gets them as numbers: purchase(12.5) gives "12.5" and
// 12.5. User ids are text for both. Before a login the user_id is left out, except in
// sng_ecommerce_purchase, where it is the text "nil".
INSTANTIATE_TEST_SUITE_P(
    Events, SdkFanOutTest,
    ::testing::Values(
        FanOutCase{
            "firstPurchaseBeforeLogin",
            [](Sdk& s) { s.firstPurchase(100); },
            {{"S", "sng_ecommerce_purchase", {{"sng_attr_item_price", "100"}, {"user_id", "nil"}}},
             {"F", "ftd", {{"value", 100}}},
             {"S", "all_deposit", {{"deposit_amount", "100"}}},
             {"F", "all_deposit", {{"deposit_amount", 100}}},
             {"M", "Purchase", nullptr}}},
        FanOutCase{"loginThenPurchase",
                   [](Sdk& s) {
                     // The login comes first because its id is remembered and added to the
                     // purchase events that follow.
                     s.login(7);
                     s.purchase(12.5);
                   },
                   {{"S", "sng_login", {{"sng_attr_content", "7"}}},
                    {"F", "login", {{"method", "email"}}},
                    {"S", "all_deposit", {{"user_id", "7"}, {"deposit_amount", "12.5"}}},
                    {"F", "all_deposit", {{"user_id", "7"}, {"deposit_amount", 12.5}}},
                    {"M", "Purchase", nullptr}}},
        FanOutCase{
            "firstPurchaseAfterLogin",
            [](Sdk& s) {
              s.login("u9");
              s.firstPurchase(0.125);
            },
            {{"S", "sng_login", {{"sng_attr_content", "u9"}}},
             {"F", "login", {{"method", "email"}}},
             {"S", "sng_ecommerce_purchase", {{"sng_attr_item_price", "0.125"}, {"user_id", "u9"}}},
             {"F", "ftd", {{"value", 0.125}, {"user_id", "u9"}}},
             {"S", "all_deposit", {{"user_id", "u9"}, {"deposit_amount", "0.125"}}},
             {"F", "all_deposit", {{"user_id", "u9"}, {"deposit_amount", 0.125}}},
             {"M", "Purchase", nullptr}}},
        FanOutCase{"registerCompleted",
                   [](Sdk& s) { s.registerCompleted(); },
                   {{"S", "sng_complete_registration", kEmpty},
                    {"F", "register", kEmpty},
                    {"M", "CompleteRegistration", nullptr}}},
        FanOutCase{"startTrialBeforeLogin",
                   [](Sdk& s) { s.startTrial(); },
                   {{"S", "sng_start_trial", kEmpty}, {"M", "StartTrial", nullptr}}},
        FanOutCase{
            "firstOpen",
            [](Sdk& s) { s.firstOpen(); },
            {{"S", "first_open", kEmpty}, {"F", "app_first_open", {{"event_type", "first_open"}}}}},
        FanOutCase{
            "refundSafeBoxAfterLogin",
            [](Sdk& s) {
              s.login(3);
              s.refund(5);
              // Ten significant digits show that the text form is not cut to six, as default
              // stream formatting would do. Refunds and safe box moves send nothing to Meta, and
              // Singular's refund has no user_id even after a login.
              s.safeWithdraw(1234567.891);
              s.safeDeposit(2);
            },
            {{"S", "sng_login", {{"sng_attr_content", "3"}}},
             {"F", "login", {{"method", "email"}}},
             {"S", "refund", {{"refund_amount", "5"}}},
             {"F", "refund", {{"user_id", "3"}, {"refund_amount", 5}}},
             {"S", "safe_withdrawal", {{"user_id", "3"}, {"withdrawal_amount", "1234567.891"}}},
             {"F", "safe_withdrawal", {{"user_id", "3"}, {"withdrawal_amount", 1234567.891}}},
             {"S", "safe_deposit", {{"user_id", "3"}, {"deposit_amount", "2"}}},
             {"F", "safe_deposit", {{"user_id", "3"}, {"deposit_amount", 2}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdkTest, EmptyArgumentsGoAsAnEmptyObjectText) {
  std::vector<std::string> texts;
  app().android().setMethod(kActivity, "singular_eventJSON", kEventSig,
                            [&](AndroidHost&, const std::vector<JniValue>& a) {
                              // The raw text is kept here, since parsing would hide how the empty
                              // object was written.
                              texts.push_back(std::get<std::string>(a[1]));
                              return JniValue{true};
                            });
  Sdk sdk;
  sdk.registerCompleted();
  sdk.startTrial();
  EXPECT_EQ(texts, (std::vector<std::string>{"{}", "{}"}));
}

TEST_F(SdkTest, OncePerInstallFlagsAreSetBeforeAnythingIsSent) {
  std::vector<bool> flagWhenSent;
  app().android().setMethod(
      kActivity, "singular_eventJSON", kEventSig, [&](AndroidHost&, const std::vector<JniValue>&) {
        // The flag is read at the moment of the send, which proves that it was stored first and
        // not after a successful call.
        flagWhenSent.push_back(userDefaults().getBoolForKey(kFirstOpenSentKey, false));
        // A failed send does not clear the flag, so the event is not tried again. It goes out at
        // most once per installation, even if it is lost.
        return std::nullopt;  // the host drops it: the call fails
      });
  {
    Sdk sdk;
    sdk.firstOpen();
    sdk.firstOpen();
  }
  EXPECT_EQ(flagWhenSent, std::vector<bool>{true});
  EXPECT_TRUE(userDefaults().getBoolForKey(kFirstOpenSentKey, false));
  // The flag is in the user defaults and not in the object, so a new Sdk also stays silent.
  Sdk again;  // a new login screen on the same installation
  again.firstOpen();
  EXPECT_EQ(flagWhenSent.size(), 1u);
  EXPECT_FALSE(userDefaults().getBoolForKey(kStartTrialSentKey, false));

  sent.clear();
  again.startTrial();
  again.startTrial();
  // Two calls give one event. Only Meta's shows because this test's Singular handler does not add
  // to the list. The trial has its own flag, still unset after firstOpen.
  EXPECT_EQ(sent, (std::vector<Sent>{{"M", "StartTrial", nullptr}}));
  EXPECT_TRUE(userDefaults().getBoolForKey(kStartTrialSentKey, false));
}

TEST_F(SdkTest, SingularOnlyWithBothKeyAndSecretWhichAreNeverLogged) {
  struct Case {
    json config;
    bool singular;
  };
  // Singular needs two non-empty strings. A missing secret, an empty one and the number 5 all
  // leave it out.
  const std::vector<Case> cases = {
      {{{"SingularApiKey", kKey}, {"SingularSecret", kSecret}}, true},
      {{{"SingularApiKey", kKey}, {"SingularSecret", ""}}, false},
      {{{"SingularApiKey", ""}, {"SingularSecret", kSecret}}, false},
      {{{"SingularApiKey", kKey}}, false},
      {{{"SingularApiKey", kKey}, {"SingularSecret", 5}}, false},
      {json::object(), false},
  };
  for (const auto& c : cases) {
    setBuildConfig(c.config);
    initSDK.clear();
    sent.clear();
    // A new Sdk for each case, as the configuration takes effect when it is built.
    Sdk sdk;
    EXPECT_EQ(sdk.singular != nullptr, c.singular) << c.config.dump();
    EXPECT_EQ(initSDK, c.singular ? std::vector<std::string>{kKey + "/" + kSecret}
                                  : std::vector<std::string>{});
    sdk.registerCompleted();
    // Singular comes first when it exists. Without it the same event starts with Firebase, so the
    // other back-ends do not depend on it.
    EXPECT_EQ(sent.front().backend, c.singular ? "S" : "F");
  }
  // Removing the slot covers having no configuration at all, as opposed to the empty object above.
  env().erase(kBuildConfigSlot);
  Sdk noConfig;
  EXPECT_EQ(noConfig.singular, nullptr);
  // Shows that the initialisation did write to the log, so the search for the key and secret below
  // has something to look through.
  EXPECT_TRUE(logged("Singular:initSDK()"));
  for (const auto& l : logs) {
    EXPECT_EQ(l.find(kKey), std::string::npos) << l;
    EXPECT_EQ(l.find(kSecret), std::string::npos) << l;
  }
}

TEST_F(SdkTest, OlderHostDropsItsEventsAndTheOthersStillGetTheirs) {
  // Removing the method imitates a host built before it existed. The call must then be dropped
  // with a log line, without stopping the back-ends after it.
  app().android().removeMethod(kActivity, "firebase_eventJSON", kEventSig);
  Sdk sdk;
  sent.clear();
  sdk.purchase(1);
  EXPECT_EQ(sent, (std::vector<Sent>{{"S", "all_deposit", {{"deposit_amount", "1"}}},
                                     {"M", "Purchase", nullptr}}));
  EXPECT_EQ(countLogs("FireBase: old apk, dont support firebase_eventJSON"), 1);

  app().android().removeMethod(kActivity, "singular_eventJSON", kEventSig);
  sent.clear();
  // Refund goes only to Singular and Firebase, and both methods are gone now, so nothing at all
  // arrives.
  sdk.refund(1);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(countLogs("Singular: old apk, dont support singular_eventJSON"), 1);
}

TEST_F(SdkTest, SystemsWithoutTheSdksDumpTheEventsAndStillSendMeta) {
  for (auto s : {TargetPlatform::IOS, TargetPlatform::Windows, TargetPlatform::Mac}) {
    usePlatform(s);
    logs.clear();
    sent.clear();
    Sdk sdk;
    // The object exists on these systems too, but its events end in the log. Meta is not reached
    // through the Android host, so it still gets the purchase.
    EXPECT_NE(sdk.singular, nullptr);
    sdk.purchase(10);
    EXPECT_EQ(sent, (std::vector<Sent>{{"M", "Purchase", nullptr}}));
    EXPECT_TRUE(logged("Singular:eventJSON"));
    EXPECT_TRUE(logged("FireBase:eventJSON"));
    // The form with parentheses marks a call to the host, while the one without them is only the
    // dump.
    EXPECT_FALSE(logged("FireBase:eventJSON()")) << "nothing was called";
  }
}

TEST_F(SdkTest, UnloadLetsTheNextSdkLoadTheModulesAfresh) {
  // One extra module lies under the sdk prefix and one outside it, to show that unload goes by
  // prefix and leaves the rest loaded.
  test::ScopedLoader extra("launcherkit.src.sdk.extra", [](const std::string&) { return std::any(); });
  test::ScopedLoader other("launcherkit.src.base.other", [](const std::string&) { return std::any(); });
  // Registering a loader does not load anything. The modules must be required first, or unload
  // would have nothing of theirs to drop.
  for (const char* n : {"launcherkit.src.sdk.extra", "launcherkit.src.base.other"}) modules().require(n);
  Sdk first;
  Sdk second;
  EXPECT_EQ(metaLoads, 1) << "loaded once per process";
  first.unload();
  for (const auto& n : modules().loadedNames())
    EXPECT_NE(n.rfind("launcherkit.src.sdk.", 0), 0u) << n;
  EXPECT_TRUE(modules().isLoaded("launcherkit.src.base.other"));
  sent.clear();
  // Unload clears the cache but not what this Sdk already holds, so Singular, Firebase and Meta
  // each still get the event.
  first.registerCompleted();  // the existing instance works on
  EXPECT_EQ(sent.size(), 3u);
  Sdk third;
  // The third Sdk finds the cache empty and loads Meta again, which raises the count from 1 to 2.
  EXPECT_EQ(metaLoads, 2);
}

TEST_F(SdkTest, SingularsOtherHostCalls) {
  std::vector<std::string> calls;
  auto record = [&](const char* method, const char* sig, JniValue answer) {
    app().android().setMethod(
        kActivity, method, sig,
        [&calls, method, answer](AndroidHost&, const std::vector<JniValue>& a) {
          std::string c = method;
          for (const auto& v : a) {
            // Only strings and floats are added to the record; an argument of another type would
            // leave no trace in it.
            if (auto s = std::get_if<std::string>(&v)) c += "|" + *s;
            if (auto f = std::get_if<float>(&v)) c += "|" + std::to_string(*f);
          }
          calls.push_back(c);
          return answer;
        });
  };
  app().android().removeMethod(kActivity, "singular_unsetCustomUserId", "()V");
  record("singular_setCustomUserId", "(Ljava/lang/String;)V", JniValue{});
  record("singular_event", "(Ljava/lang/String;)Z", JniValue{false});
  record("singular_customRevenue", "(Ljava/lang/String;Ljava/lang/String;F)Z", JniValue{true});
  Singular s;
  // A host method without a result gives nullopt, the same value as a missing method further down.
  // The recorded calls tell the two apart.
  EXPECT_EQ(s.setCustomUserId(42), std::nullopt);
  // The host's false is passed on as an answer, distinct from nullopt for no answer.
  EXPECT_EQ(s.event("tap"), false);
  EXPECT_EQ(s.customRevenue("rev", "USD", 2.5), true);
  // A null amount is sent as zero. The record shows 0.000000 because to_string writes six
  // decimals, while the log line for the other call has plain 2.5.
  EXPECT_EQ(s.customRevenue("rev", "USD", nullptr), true);
  EXPECT_EQ(s.unsetCustomUserId(), std::nullopt);  // the host lacks it
  EXPECT_EQ(calls, (std::vector<std::string>{"singular_setCustomUserId|42", "singular_event|tap",
                                             "singular_customRevenue|rev|USD|2.500000",
                                             "singular_customRevenue|rev|USD|0.000000"}));
  EXPECT_TRUE(logged("Singular:setCustomUserId()42"));
  EXPECT_TRUE(logged("Singular:event()tap"));
  EXPECT_TRUE(logged("Singular:customRevenue()rev,USD,2.5"));
  EXPECT_TRUE(logged("Singular: old apk, dont support singular_unsetCustomUserId"));
}

}  // namespace
}  // namespace lk
