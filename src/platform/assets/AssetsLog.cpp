/*
 * Passes the asset manager's lines on to the platform log unchanged.
 */
#include "platform/assets/AssetsLog.h"

#include "platform/Report.h"

namespace lk::assets {

void assetsLog(std::string_view line) { platformLog(line); }

}  // namespace lk::assets
