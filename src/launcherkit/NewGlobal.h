#pragma once
// How a module gives a class whose one object the package main makes and keeps as a global
// (`LoginData`, `FacebookSingle`): the module's value is a `NewGlobal`, and calling it makes a
// new object and assigns it to the Env slot it is given, with the object's own type, so that
// the package main needs no knowledge of the class.
#include <functional>
#include <string>

namespace lk {

using NewGlobal = std::function<void(const std::string& slot)>;

// Loads `module` and makes its global in `slot`. A module that is not there, or whose value
// is no NewGlobal and that set no such global itself while loading, gives one log line and
// false; the caller goes on.
bool MakeGlobalFromModule(const std::string& module, const std::string& slot);

}  // namespace lk
