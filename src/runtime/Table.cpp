/*
 * Stores table entries and copies whole graphs of tables. Setting nothing removes the key, so an
 * empty result from get means the key is absent. For deepcopy, copyValue and copyTable call each
 * other and share one map from source table to copy.
 */
#include "runtime/Table.h"

namespace lk {

void Table::set(const Value& key, Value value) {
  if (std::holds_alternative<std::monostate>(value))
    entries_.erase(key);
  else
    entries_[key] = std::move(value);
}

Value Table::get(const Value& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? Value{} : it->second;
}

namespace table {

namespace {

using Copies = std::map<const Table*, TablePtr>;

Value copyValue(const Value& v, Copies& copies);

TablePtr copyTable(const TablePtr& src, Copies& copies) {
  if (auto it = copies.find(src.get()); it != copies.end()) return it->second;
  auto copy = Table::create();
  copies[src.get()] = copy;  // entered first, so a cycle finds the copy in the making
  for (const auto& [k, v] : src->entries()) copy->set(copyValue(k, copies), copyValue(v, copies));
  copy->setClass(src->getClass());
  return copy;
}

Value copyValue(const Value& v, Copies& copies) {
  // A null table pointer fails this test and is returned as it is.
  if (const auto* t = std::get_if<TablePtr>(&v); t && *t) return copyTable(*t, copies);
  return v;
}

}  // namespace

Value deepcopy(const Value& value) {
  Copies copies;
  return copyValue(value, copies);
}

}  // namespace table

}  // namespace lk
