/*
 * Connects the script-facing bridge table to the simulated Android host. Both functions hold this
 * HostApp's address, which its deleted copy operations keep valid for the object's lifetime.
 */
#include "platform/host/HostApp.h"

namespace lk::bridge {

HostApp::HostApp() {
  javaBridge_.callStaticMethod = [this](const std::string& cls, const std::string& method,
                                        const JniArgs& args, const std::string& sig) {
    return android_.call(cls, method, args, sig);
  };
  setExistenceTest(true);
}

void HostApp::setExistenceTest(bool offered) {
  if (!offered) {
    // An empty function, unlike one that answers false, tells callers that no test is offered.
    javaBridge_.checkStaticMethod = nullptr;
    return;
  }
  javaBridge_.checkStaticMethod = [this](const std::string& cls, const std::string& method,
                                         const std::string& sig) -> std::optional<bool> {
    return android_.hasMethod(cls, method, sig);
  };
}

}  // namespace lk::bridge
