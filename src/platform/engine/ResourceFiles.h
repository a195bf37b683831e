#pragma once
// How the engine finds and reads its resource files (layouts, images): through the file
// utilities' search paths and lookup cache.
#include <optional>
#include <string>

namespace lk::engine {

// The full path of a file found through the search paths; "" when there is none.
std::string resourceFullPath(const std::string& name);
// The whole content of a file given by its full path; nothing when it cannot be read.
std::optional<std::string> readResource(const std::string& fullPath);

}  // namespace lk::engine
