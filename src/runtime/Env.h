#pragma once
// The launcher's globals: named, typed slots.
//
// Replacing a global is assigning a new value to its slot; users fetch through the slot
// each time (`env().get<Device>("Device")`) and never keep the old pointer. A slot of
// another type than asked for reads as empty, so a lower layer can test for a global that
// an upper layer defines without naming its type (`env().has("LoginData")`).
#include <map>
#include <memory>
#include <string>
#include <typeindex>

namespace lk {

class Env {
 public:
  template <class T>
  void set(const std::string& name, std::shared_ptr<T> value) {
    slots_[name] = Slot{std::type_index(typeid(T)), std::move(value)};
  }
  template <class T>
  std::shared_ptr<T> get(const std::string& name) const {
    auto it = slots_.find(name);
    if (it == slots_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }
  bool has(const std::string& name) const { return slots_.count(name) != 0; }
  void erase(const std::string& name) { slots_.erase(name); }
  void clear() { slots_.clear(); }

 private:
  struct Slot {
    std::type_index type = typeid(void);
    std::shared_ptr<void> value;
  };
  std::map<std::string, Slot, std::less<>> slots_;
};

Env& env();

}  // namespace lk
