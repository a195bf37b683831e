/*
 * Answers static-method calls from a table of handlers and delivers their later answers through
 * the callback queue. A call is recorded, checked against its signature, and converted so that
 * callbacks become integer handles; then the handler runs. The handle table links the two halves:
 * callBack queues a text for a handle, and the delivery goes out only if that handle is still
 * live.
 */
#include "platform/host/AndroidHost.h"

#include "platform/host/JniSignature.h"

namespace lk::bridge {

void AndroidHost::setMethod(const std::string& className, const std::string& method,
                            const std::string& signature, Method handler) {
  // The signature is part of the key, so overloads of one name stand side by side, while an equal
  // key replaces the old handler.
  methods_[Key{className, method, signature}] = std::move(handler);
}

void AndroidHost::removeMethod(const std::string& className, const std::string& method,
                               const std::string& signature) {
  methods_.erase(Key{className, method, signature});
}

bool AndroidHost::hasMethod(const std::string& className, const std::string& method,
                            const std::string& signature) const {
  return methods_.count(Key{className, method, signature}) != 0;
}

JniAnswer AndroidHost::call(const std::string& className, const std::string& method,
                            const JniArgs& args, const std::string& signature) {
  auto it = methods_.find(Key{className, method, signature});
  // The oldest record makes room first, so the list stays within kMaxCallRecords. Calls that fail
  // below are recorded too; found tells only whether the table had the method.
  if (calls_.size() >= kMaxCallRecords) calls_.erase(calls_.begin());
  calls_.push_back({className, method, signature, it != methods_.end()});
  auto sig = JniSignature::parse(signature);
  if (!sig || !sig->accepts(args) || it == methods_.end()) return {};

  std::vector<JniValue> received;
  // The handles made by this call, kept so that each failure exit can release exactly these.
  std::vector<int> made;
  for (const auto& a : args) {
    if (auto cb = std::get_if<TextCallback>(&a)) {
      // An empty callback could not be called at delivery, so the whole call fails and the handles
      // of earlier arguments go.
      if (!*cb) {
        for (int h : made) handles_.erase(h);
        return {};
      }
      // Numbers count up from 1 and are not reused after a release, so a late delivery cannot
      // reach a newer callback.
      int h = nextHandle_++;
      handles_[h] = *cb;
      made.push_back(h);
      received.emplace_back(h);
    } else if (auto s = std::get_if<std::string>(&a)) {
      received.emplace_back(*s);
    } else if (auto i = std::get_if<int>(&a)) {
      received.emplace_back(*i);
    } else if (auto f = std::get_if<float>(&a)) {
      received.emplace_back(*f);
    } else {
      received.emplace_back(std::get<bool>(a));
    }
  }
  // An integer passed where a float is expected arrives as a float, as the native bridge
  // converts it.
  for (size_t i = 0; i < sig->args.size(); ++i)
    if (sig->args[i] == JniType::Float)
      if (auto n = std::get_if<int>(&received[i])) received[i] = static_cast<float>(*n);

  Method handler = it->second;  // the handler may change the table
  std::optional<JniValue> answer = handler(*this, received);
  if (!answer || !sig->fitsResult(*answer)) {
    // Anything the handler posted to these handles is dropped at delivery.
    for (int h : made) handles_.erase(h);
    return {};
  }
  return {true, std::move(*answer)};
}

void AndroidHost::callBack(int handle, std::string text, int frames, AfterDelivery after) {
  if (!handles_.count(handle)) return;
  // The handle is looked up again at delivery, so a release in between cancels it.
  queue_.post(frames, [this, handle, after, text = std::move(text)] {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    // Copied out because the erase destroys the stored callback, and the callback itself may
    // release its handle while it runs.
    TextCallback cb = it->second;
    if (after == AfterDelivery::Release) handles_.erase(it);
    cb(text);
  });
}

}  // namespace lk::bridge
