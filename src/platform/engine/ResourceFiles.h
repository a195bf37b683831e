#pragma once
// How the engine finds and reads its resource files (layouts, images), through the file
// utilities' search paths.
//
// The file utilities install themselves here; until they do, nothing is found. Tests may
// install their own lookup.
#include <functional>
#include <optional>
#include <string>

namespace lk::engine {

struct ResourceFiles {
  // The full path of a file found through the search paths; "" when there is none.
  std::function<std::string(const std::string& name)> fullPathFor;
  // The whole content of a file given by its full path; nothing when it cannot be read.
  std::function<std::optional<std::string>(const std::string& fullPath)> read;
};

// Installs the lookup; an empty member finds or reads nothing.
void setResourceFiles(ResourceFiles files);
std::string resourceFullPath(const std::string& name);
std::optional<std::string> readResource(const std::string& fullPath);

}  // namespace lk::engine
