#pragma once
// One loaded catalogue file: its module, its version tag and its types in definition order.
//
// A catalogue is immutable once loaded. Its descriptors refer to each other, and to types of
// the catalogues loaded before it, by plain pointers; the catalogue keeps those earlier
// catalogues alive, so a descriptor stays valid for as long as anything holds its catalogue.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/MessageType.h"

namespace lk {

class Catalogue : public std::enable_shared_from_this<Catalogue> {
 public:
  // The name on the `catalogue` line ("client_login").
  const std::string& module() const { return module_; }
  // The version tag text ("#*MD5<...>*#"), the value of the global `tagName()`.
  const std::string& tag() const { return tag_; }
  // "CodeGen_" + module + "_md5".
  std::string tagName() const { return "CodeGen_" + module_ + "_md5"; }
  // The file it was read from, as given to the parser.
  const std::string& file() const { return file_; }

  // Types in definition (and registration) order.
  const std::deque<MessageType>& types() const { return types_; }
  const MessageType* find(std::string_view name) const;
  size_t messageCount() const;
  size_t fieldCount() const;

 private:
  friend class CatalogueParserAccess;

  std::string module_;
  std::string tag_;
  std::string file_;
  std::deque<MessageType> types_;
  std::vector<std::shared_ptr<const Catalogue>> deps_;
};

}  // namespace lk
