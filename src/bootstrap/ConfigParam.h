#pragma once
// `ConfigParam`: the navigation result of this run, the global the start-up shell builds once
// from the stored navigation configuration. Upper layers and the downloaded lobby read it
// through the Env slot "ConfigParam"; it does not exist before the shell has read the
// configuration.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lk {

struct ConfigParam {
  std::string loginIp;                // login_ip: the default login host
  nlohmann::json port;                // port: a number or a text, as the service sent it
  std::string AssetsUrl;              // login_download_url
  int64_t default_Language = 0;       // default_language: 1-based position in Language; 0: none
  nlohmann::json desc;                // desc, carried over unchanged
  std::string Region;                 // region: selects the contact icon
  std::vector<std::string> Language;  // language, split at every comma
  bool IsGoogle = false;              // class is 1 or "1"

  // The entry of Language at the 1-based position default_Language; "" when there is none.
  std::string defaultLanguageCode() const {
    if (default_Language < 1 || static_cast<uint64_t>(default_Language) > Language.size())
      return "";
    return Language[static_cast<size_t>(default_Language - 1)];
  }
};

inline constexpr const char* kConfigParamSlot = "ConfigParam";

}  // namespace lk
