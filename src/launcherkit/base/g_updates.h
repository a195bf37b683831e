#pragma once
// Keyed per-frame functions: each registered function is called once per frame by the
// frame pump, under the global error handler. An error is logged and reported, and the
// function stays registered.
#include <functional>
#include <string>

namespace lk {

// Registers `fn` under `key`; a key in use keeps its first function and logs a warning.
void gUpdates_Set(const std::string& key, std::function<void()> fn);
// Removes the function under `key`; nothing when absent.
void gUpdates_Close(const std::string& key);
// Calls every registered function once. Functions added during the pass wait for the
// next one; a function removed during the pass is not called afterwards in it.
void gUpdates_Exec();
size_t gUpdates_Count();
void gUpdates_Reset();

}  // namespace lk
