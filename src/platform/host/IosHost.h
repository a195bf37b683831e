#pragma once
// The simulated iOS host: the methods of the host class `PlatBridge`, as a table of
// handlers keyed by method name.
//
// A call hands the handler the table of named arguments as the scripts built it; members
// that are functions are callbacks, which the handler answers through
// `callBack(fn, results, frames)`: the queue calls the function on the main thread in a
// later frame with one table of named results, or with nothing. The call itself gives no
// answer the scripts use; it reports only whether the class and the method exist.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/CallbackQueue.h"
#include "platform/host/HostValues.h"

namespace lk::bridge {

class IosHost {
 public:
  using Method = std::function<void(IosHost& host, const IosArgs& args)>;
  // A method that answers at once with a table of named results (nothing: the call failed),
  // as the host's keychain methods do.
  using ResultMethod =
      std::function<std::optional<IosTable>(IosHost& host, const IosArgs& args)>;
  static constexpr const char* kClassName = "PlatBridge";

  explicit IosHost(CallbackQueue& queue) : queue_(queue) {}
  IosHost(const IosHost&) = delete;
  IosHost& operator=(const IosHost&) = delete;

  void setMethod(const std::string& method, Method handler);
  void setResultMethod(const std::string& method, ResultMethod handler);
  void removeMethod(const std::string& method) {
    methods_.erase(method);
    resultMethods_.erase(method);
  }
  void clearMethods() {
    methods_.clear();
    resultMethods_.clear();
  }
  bool hasMethod(const std::string& method) const {
    return methods_.count(method) != 0 || resultMethods_.count(method) != 0;
  }

  // False when the class is not PlatBridge or it has no such method.
  bool call(const std::string& className, const std::string& method, const IosArgs& args);
  // A call of a method that answers at once; nothing when the class is not PlatBridge, it
  // has no such method or the method failed.
  std::optional<IosTable> callForResult(const std::string& className, const std::string& method,
                                        const IosArgs& args);

  void callBack(const TableCallback& fn, std::optional<IosTable> results, int frames = 1);

  // The method names called, in order, for tests and the demo's trace; the latest
  // kMaxCallRecords of them.
  static constexpr size_t kMaxCallRecords = 1000;
  const std::vector<std::string>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }

 private:
  CallbackQueue& queue_;
  std::map<std::string, Method> methods_;
  std::map<std::string, ResultMethod> resultMethods_;
  std::vector<std::string> calls_;
};

}  // namespace lk::bridge
