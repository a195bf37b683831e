#include "platform/assets/AssetsLog.h"

#include <cstdio>
#include <string>

namespace lk::assets {

namespace {
std::function<void(std::string_view)> gSink;
}

void setAssetsLog(std::function<void(std::string_view)> sink) { gSink = std::move(sink); }

void assetsLog(std::string_view line) {
  if (gSink) {
    gSink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace lk::assets
