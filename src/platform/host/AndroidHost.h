#pragma once
// The simulated Android host: the static methods of the host's classes, as a table of
// handlers keyed by class path, method name and signature.
//
// A call converts the scripts' arguments as the native bridge does: texts, integers,
// floats and booleans pass as they are; each callback gets a new integer handle, which the
// handler receives in its place. A handler answers at once with a value that fits the
// signature's result code (or with nothing to make the call fail, as a host method that
// throws would); answers that take time go through `callBack(handle, text, frames)`, which
// the callback queue delivers on the main thread in a later frame.
//
// Contract:
// - `call` fails (success flag false, no result) when the signature is invalid, the
//   arguments do not fit it, the class has no method of that name and signature, the
//   handler gives nothing, or its answer does not fit the result code. A failed call
//   never calls back: the handles made for it are released before it returns.
// - A handle stays valid until the host releases it; calling back a released or unknown
//   handle does nothing.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host/CallbackQueue.h"
#include "platform/host/HostValues.h"

namespace lk::bridge {

class AndroidHost {
 public:
  using Method =
      std::function<std::optional<JniValue>(AndroidHost& host, const std::vector<JniValue>& args)>;

  // One attempted call, for tests and the demo's trace. The record keeps the latest
  // kMaxCallRecords calls, so a long run does not grow it without end.
  static constexpr size_t kMaxCallRecords = 1000;
  struct CallRecord {
    std::string className;
    std::string method;
    std::string signature;
    bool found = false;
  };

  explicit AndroidHost(CallbackQueue& queue) : queue_(queue) {}
  AndroidHost(const AndroidHost&) = delete;
  AndroidHost& operator=(const AndroidHost&) = delete;

  void setMethod(const std::string& className, const std::string& method,
                 const std::string& signature, Method handler);
  void removeMethod(const std::string& className, const std::string& method,
                    const std::string& signature);
  // Every method of every class goes.
  void clearMethods() { methods_.clear(); }
  bool hasMethod(const std::string& className, const std::string& method,
                 const std::string& signature) const;

  JniAnswer call(const std::string& className, const std::string& method, const JniArgs& args,
                 const std::string& signature);

  // What becomes of a handle once a delivery to it has been made.
  enum class AfterDelivery { Keep, Release };
  // The host calls the callback behind `handle` with `text`, `frames` frames from now.
  void callBack(int handle, std::string text, int frames = 1,
                AfterDelivery after = AfterDelivery::Keep);
  void release(int handle) { handles_.erase(handle); }
  size_t liveHandles() const { return handles_.size(); }

  const std::vector<CallRecord>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }

 private:
  using Key = std::tuple<std::string, std::string, std::string>;
  CallbackQueue& queue_;
  std::map<Key, Method> methods_;
  std::map<int, TextCallback> handles_;
  int nextHandle_ = 1;
  std::vector<CallRecord> calls_;
};

}  // namespace lk::bridge
