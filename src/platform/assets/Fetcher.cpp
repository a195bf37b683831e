#include "platform/assets/Fetcher.h"

namespace lk::assets {

namespace {
std::shared_ptr<Fetcher> gOverride;

// TODO(platsvc): replaced by the fetcher on the HTTP client when it lands.
class NoHttpFetcher final : public Fetcher {
 public:
  Id get(const std::string&, double, Done) override { return ++next_; }
  void cancel(Id) override {}

 private:
  Id next_ = 0;
};
}  // namespace

void setFetcherForTesting(std::shared_ptr<Fetcher> fetcher) { gOverride = std::move(fetcher); }

std::shared_ptr<Fetcher> httpFetcher() {
  if (gOverride) return gOverride;
  static auto f = std::make_shared<NoHttpFetcher>();
  return f;
}

}  // namespace lk::assets
