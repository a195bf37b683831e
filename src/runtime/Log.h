#pragma once
// The one way anything prints a line.
//
// Until the package installs its log (ring, log file, time-stamped console copy), lines go
// to the console as they are. `print` joins its arguments with a tab, as the launcher's
// scripts did; a first argument that is nothing (std::nullopt) or false drops the whole line.
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace lk {

using LogSink = std::function<void(std::string_view line)>;

// Installs the sink every printed line goes to; an empty sink restores the console.
void setLogSink(LogSink sink);
// Sends one finished line to the sink.
void logLine(std::string_view line);
// Writes a line to the console only (the reporter's own lines, the banner's copy).
void consoleLine(std::string_view line);

namespace detail {
inline void append(std::ostringstream& os, const std::string& s) { os << s; }
inline void append(std::ostringstream& os, std::string_view s) { os << s; }
inline void append(std::ostringstream& os, const char* s) { os << (s ? s : "nil"); }
inline void append(std::ostringstream& os, bool b) { os << (b ? "true" : "false"); }
template <class T>
void append(std::ostringstream& os, const T& v) {
  os << v;
}
}  // namespace detail

template <class First, class... Rest>
void print(const First& first, const Rest&... rest) {
  if constexpr (std::is_same_v<First, std::nullopt_t>) {
    return;
  } else if constexpr (std::is_same_v<First, bool>) {
    if (!first) return;
  }
  std::ostringstream os;
  detail::append(os, first);
  ((os << '\t', detail::append(os, rest)), ...);
  logLine(os.str());
}

}  // namespace lk
