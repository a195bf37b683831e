#pragma once
// Where the asset manager's own lines go. The platform layer has no log of its own; the
// package points this at its log when the downloader loads. Until then lines go to stdout.
#include <functional>
#include <string_view>

namespace lk::assets {

void setAssetsLog(std::function<void(std::string_view)> sink);
void assetsLog(std::string_view line);

}  // namespace lk::assets
