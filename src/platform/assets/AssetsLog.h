#pragma once
// The asset manager's own lines. They go to the log of the layer above through the
// platform's log hook (platform/Report.h).
#include <string_view>

namespace lk::assets {

void assetsLog(std::string_view line);

}  // namespace lk::assets
