#pragma once
// A launcher value as the downloaded lobby's scripts hand them around: nothing, a boolean, a
// number, a text, a table, a function or a native object, and `table::deepcopy`.
//
// A table maps values to values and may carry a class link: the shared behaviour table of the
// class it was made from. Tables are shared (`std::shared_ptr`); a table may hold itself,
// directly or further down. Such a cycle keeps itself alive until its owner breaks it
// (`clear()`), as nothing collects it.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace lk {

class Table;
using TablePtr = std::shared_ptr<Table>;
using FunctionPtr = std::shared_ptr<const std::function<void()>>;
using NativePtr = std::shared_ptr<void>;

using Value =
    std::variant<std::monostate, bool, double, std::string, TablePtr, FunctionPtr, NativePtr>;

class Table {
 public:
  static TablePtr create() { return std::make_shared<Table>(); }

  void set(const Value& key, Value value);
  // The value under the key; nothing when absent.
  Value get(const Value& key) const;
  size_t size() const { return entries_.size(); }
  const std::map<Value, Value>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

  const TablePtr& getClass() const { return class_; }
  void setClass(TablePtr c) { class_ = std::move(c); }

 private:
  std::map<Value, Value> entries_;
  TablePtr class_;
};

namespace table {

// A deep copy. A value that is not a table is its own copy (functions and native objects are
// shared, not duplicated). Within one call a table reached twice is copied once, so shared
// parts stay shared and a table that contains itself gives a copy that contains the copy; keys
// are copied by the same rules. The copy carries the source's class link, the same one.
Value deepcopy(const Value& value);

}  // namespace table

}  // namespace lk
