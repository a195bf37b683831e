/*
 * Keeps two handler tables keyed by method name, one for calls that answer at once and one for
 * calls that only run. Each call is recorded before its class and name are checked, so refused
 * calls appear in the record too.
 */
#include "platform/host/IosHost.h"

namespace lk::bridge {

void IosHost::setMethod(const std::string& method, Method handler) {
  methods_[method] = std::move(handler);
}

void IosHost::setResultMethod(const std::string& method, ResultMethod handler) {
  resultMethods_[method] = std::move(handler);
}

std::optional<IosTable> IosHost::callForResult(const std::string& className,
                                               const std::string& method, const IosArgs& args) {
  if (calls_.size() >= kMaxCallRecords) calls_.erase(calls_.begin());
  calls_.push_back(method);
  if (className != kClassName) return std::nullopt;
  auto it = resultMethods_.find(method);
  if (it == resultMethods_.end()) return std::nullopt;
  // A copy for the same reason as in call: the handler may replace or remove its own entry while
  // it runs.
  ResultMethod handler = it->second;
  return handler(*this, args);
}

bool IosHost::call(const std::string& className, const std::string& method, const IosArgs& args) {
  if (calls_.size() >= kMaxCallRecords) calls_.erase(calls_.begin());
  calls_.push_back(method);
  if (className != kClassName) return false;
  auto it = methods_.find(method);
  if (it == methods_.end()) return false;
  Method handler = it->second;  // the handler may change the table
  handler(*this, args);
  return true;
}

void IosHost::callBack(const TableCallback& fn, std::optional<IosTable> results, int frames) {
  if (!fn) return;
  // The job owns copies of the function and the results, so the caller's may be gone when it runs.
  queue_.post(frames, [fn, results = std::move(results)] { fn(results); });
}

}  // namespace lk::bridge
