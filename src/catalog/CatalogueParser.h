#pragma once
// The reader of catalogue schema files (`.cat`).
//
// The form, one table row per line:
//
//   # comment lines start with '#'; blank lines are ignored
//   catalogue <module_name> "<version tag text>"          first line
//   message <TypeName> <typeId> [: <BaseTypeName>]          a message type (id 1..65535)
//   record <TypeName>                                       a value record (no id)
//     <fieldName> <Type> [= <default>] [secret]             indented: a field of the type above
//   count types=<N> messages=<M> fields=<F>                 last line; F counts own fields
//
// Types: Int32 UInt32 Int16 Int64 UInt64 Double String Boolean Nullable<Int32>, Shared<T> (T a
// message type), a bare record name (embedded inline) and List<E> (E any of those but a list).
// Names may refer to types defined further down the file or by catalogues loaded before it.
//
// Checks, each reported as "<file>:<line>: <what>": the form of every line, unique type names
// and field names, unique non-zero 16-bit ids, names that resolve, Shared<> naming a message
// type and bare names naming records, defaults that fit their type, bases and records that do
// not contain themselves, and the count line. A file that fails any check gives no catalogue.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/Catalogue.h"

namespace lk {

struct [[nodiscard]] CatalogueParse {
  std::shared_ptr<Catalogue> catalogue;  // set on success
  std::string error;                     // "<file>:<line>: <what>" on failure
  bool ok() const { return catalogue != nullptr; }
};

class CatalogueParser {
 public:
  // Finds a type that catalogues loaded before this file define, or nullptr.
  using Lookup = std::function<const MessageType*(std::string_view name)>;

  static CatalogueParse Parse(std::string_view text, const std::string& file,
                              const Lookup& outside);
};

}  // namespace lk
