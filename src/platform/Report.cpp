/*
 * Sends log lines and callback exceptions to the installed functions, or to stdout when none is
 * set. An exception without a handler becomes a log line through platformLog, so it reaches the
 * same place as the rest.
 */
#include "platform/Report.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace lk {

namespace {
PlatformLogFn gLog = nullptr;
PlatformErrorFn gError = nullptr;

void consoleLine(std::string_view line) {
  // Written by length, since a string_view need not end in a null byte.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
}  // namespace

void setPlatformLog(PlatformLogFn fn) { gLog = fn; }
void setPlatformErrorHandler(PlatformErrorFn fn) { gError = fn; }

void platformLog(std::string_view line) {
  if (gLog)
    gLog(line);
  else
    consoleLine(line);
}

void platformError(std::exception_ptr error) {
  try {
    if (gError) {
      gError(error);
      return;
    }
    // Rethrowing is the way to read the message; `error` must not be null here. The catches below
    // also take what gError itself throws.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    platformLog(std::string("error in callback: ") + e.what());
  } catch (...) {
    platformLog("error in callback: unknown error");
  }
}

// Cutting "aé" (3 bytes) at limit 2 would split the é, so keep drops to 1 and the result is "a...
// (3 bytes)".
std::string loggableText(std::string_view text, std::size_t limit) {
  std::size_t keep = text.size();
  if (keep > limit) {
    keep = limit;
    // Step back over continuation bytes so the cut falls between two characters.
    for (int i = 0; i < 3 && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80;
         ++i)
      --keep;
  }
  std::string out;
  out.reserve(keep + 32);
  for (char ch : text.substr(0, keep)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (keep < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace lk
