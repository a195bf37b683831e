/*
 * Turns a host scalar into text; "%.14g" prints 3.0 as "3" and 0.1 as "0.1".
 */
#include "platform/host/HostValues.h"

#include <cstdio>

namespace lk::bridge {

std::string scalarText(const HostScalar& v) {
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.14g", std::get<double>(v));
  return buf;
}

}  // namespace lk::bridge
