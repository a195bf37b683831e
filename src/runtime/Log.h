#pragma once
// The one way anything prints a line.
//
// Two destinations exist: the log (`logLine`, what `print` writes) and the console
// (`consoleLine`). Until the package installs its log (ring, log file, time-stamped console
// copy) with `setLogSink`, log lines go to the console as they are. Lines meant for the
// console only (the reporter's own lines) use `consoleLine`, so they never reach the ring or
// the log file.
//
// `print(a, b, ...)` joins the text forms of its arguments without separator, up to the
// first absent argument (std::nullopt or an empty std::optional); a first argument that is
// absent or false drops the whole line, and so does a print without arguments. Numbers are
// written as the launcher's scripts wrote them: integers in full, other numbers with up to
// 14 significant digits.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Report.h"

namespace lk {

using LogSink = std::function<void(std::string_view line)>;

// Installs the sink every printed line goes to; an empty sink restores the console.
void setLogSink(LogSink sink);
// Sends one finished line to the sink.
void logLine(std::string_view line);

// Installs where console lines go (tests capture them); an empty sink restores stdout.
void setConsoleSink(LogSink sink);
// Writes a line to the console only.
void consoleLine(std::string_view line);

// `loggableText`, the form in which outside text goes into a log line, is declared with the
// platform's log hooks (platform/Report.h), so that the platform's own messages use it too.

// printf-style formatting of the arguments, then the text goes to the log like a print.
// A text that must not be read as a format is passed as cclog("%s", text).
void cclog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The global `last_logs`: the last printed lines, oldest first. The package's log keeps it
// in the Env slot "last_logs"; before the package installs its log the slot is absent.
using LogRing = std::deque<std::string>;
inline constexpr const char* kLastLogsSlot = "last_logs";

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

std::string numberText(double v);

// Appends the text form of `v` to `out`; returns false when `v` is absent, which ends the
// line there.
template <class T>
bool appendArg(std::string& out, const T& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, std::nullopt_t>) {
    return false;
  } else if constexpr (IsOptional<D>::value) {
    if (!v) return false;
    return appendArg(out, *v);
  } else if constexpr (std::is_same_v<D, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_array_v<T>) {
    out += std::string_view(v);
  } else if constexpr (std::is_same_v<D, char>) {
    out += v;
  } else if constexpr (std::is_integral_v<D>) {
    out += std::to_string(v);
  } else if constexpr (std::is_floating_point_v<D>) {
    out += numberText(static_cast<double>(v));
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    if (!v) return false;
    out += v;
  } else {
    out += std::string_view(v);
  }
  return true;
}

template <class T>
bool dropsLine(const T& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, std::nullopt_t>) {
    return true;
  } else if constexpr (IsOptional<D>::value) {
    return !v || dropsLine(*v);
  } else if constexpr (std::is_same_v<D, bool>) {
    return !v;
  } else if constexpr (std::is_array_v<T>) {
    return false;
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return v == nullptr;
  } else {
    return false;
  }
}

}  // namespace detail

// The line `print` would write for these arguments, or nothing when it writes none.
template <class... A>
std::optional<std::string> printLine(const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return std::nullopt;
  } else {
    const auto& first = std::get<0>(std::forward_as_tuple(args...));
    if (detail::dropsLine(first)) return std::nullopt;
    std::string line;
    (void)(detail::appendArg(line, args) && ...);
    return line;
  }
}

template <class... A>
void print(const A&... args) {
  if (auto line = printLine(args...)) logLine(*line);
}

}  // namespace lk
