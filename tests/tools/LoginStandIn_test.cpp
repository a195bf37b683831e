// The dev server's login server: configurations it refuses, and what it keeps for a run.
#include "devserver/lib/LoginStandIn.h"

#include <gtest/gtest.h>

namespace lk::devserver {
namespace {

TEST(LoginStandInConfig, ConfigurationsItCannotUseAreRefusedWithAReason) {
  struct Case {
    nlohmann::json config;
    const char* error;
  } cases[] = {
      {nlohmann::json::array(), "login: expected an object"},
      {{{"tlsPort", 0}}, "login: a TLS port needs \"cert\" and \"key\""},
      {{{"tlsPort", 0}, {"cert", "c.pem"}}, "login: a TLS port needs \"cert\" and \"key\""},
      {{{"catalogues", "/nonexistent/root"}}, "login: cannot read the catalogues under"},
      // A port the socket call would cut to 16 bits, or one that is not a whole number, is
      // refused with its key rather than served on another port or a free one.
      {{{"port", 70001}}, "login: \"port\" is 70001, not a port"},
      {{{"port", 65536}}, "login: \"port\" is 65536, not a port"},
      {{{"port", "18701"}}, "login: \"port\" is \"18701\", not a port"},
      {{{"port", 18701.5}}, "login: \"port\" is 18701.5, not a port"},
      {{{"port", -2}}, "login: \"port\" is -2, not a port"},
      {{{"tlsPort", 100000}}, "login: \"tlsPort\" is 100000, not a port"},
      {{{"enetPort", true}}, "login: \"enetPort\" is true, not a port"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(LoginStandIn::create(c.config, "/tmp", &error), nullptr) << c.config;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(LoginStandInConfig, APlainConfigurationListensOnAFreePort) {
  std::string error;
  // Port 0 lets the system choose, which is why the test asks for the real port after the start.
  auto s = LoginStandIn::create({{"port", 0}, {"catalogues", LK_ASSETS_DIR}}, "", &error);
  ASSERT_TRUE(s) << error;
  ASSERT_TRUE(s->start(&error)) << error;
  EXPECT_GT(s->port(), 0);
  EXPECT_TRUE(s->registered().empty());
}

}  // namespace
}  // namespace lk::devserver
