// table.deepcopy: shared and cyclic parts stay shared, non-tables are their own copy.
#include <gtest/gtest.h>

#include "runtime/Table.h"

namespace lk {
namespace {

// The table holds itself and holds `inner` under two keys, so a copy that did not remember
// finished tables would recurse forever or split `inner` in two.
TEST(TableDeepcopy, CyclesAndSharedPartsAreCopiedOnce) {
  auto t = Table::create();
  t->set(std::string("self"), t);
  auto inner = Table::create();
  inner->set(1.0, std::string("x"));
  t->set(std::string("a"), inner);
  t->set(std::string("b"), inner);
  auto c = std::get<TablePtr>(table::deepcopy(t));
  ASSERT_NE(c, t);
  // The cycle has to close on the copy; a link back to `t` would tie the two together.
  EXPECT_EQ(std::get<TablePtr>(c->get(std::string("self"))), c);
  auto ca = std::get<TablePtr>(c->get(std::string("a")));
  EXPECT_NE(ca, inner);
  EXPECT_EQ(ca, std::get<TablePtr>(c->get(std::string("b"))));
  EXPECT_EQ(std::get<std::string>(ca->get(1.0)), "x");
  // Changing the original afterwards shows that the copy has storage of its own.
  inner->set(1.0, std::string("changed"));
  EXPECT_EQ(std::get<std::string>(ca->get(1.0)), "x");
  // Nothing collects cycles: break them.
  t->clear();
  c->clear();
}

TEST(TableDeepcopy, KeysAreCopiedAndTheClassLinkIsShared) {
  auto klass = Table::create();
  auto key = Table::create();
  auto t = Table::create();
  t->setClass(klass);
  t->set(key, true);
  auto c = std::get<TablePtr>(table::deepcopy(t));
  EXPECT_EQ(c->getClass(), klass);
  // Guards the begin() calls below, which need an entry to read.
  ASSERT_EQ(c->size(), 1u);
  // The key is a new table, so the entry is reached through the list and not looked up by the
  // original key.
  auto copiedKey = std::get<TablePtr>(c->entries().begin()->first);
  EXPECT_NE(copiedKey, key);
  EXPECT_TRUE(std::get<bool>(c->entries().begin()->second));
}

TEST(TableDeepcopy, ValuesThatAreNotTablesAreThemselves) {
  auto fn = std::make_shared<const std::function<void()>>([] {});
  auto native = std::make_shared<int>(5);
  const std::vector<Value> values = {Value{},    Value{true},
                                     Value{2.5}, Value{std::string("t")},
                                     Value{fn},  Value{NativePtr(native)}};
  // Functions and native pointers compare by address, so equality here means the same object.
  for (const auto& v : values) EXPECT_EQ(table::deepcopy(v), v);
  auto t = Table::create();
  t->set(std::string("f"), fn);
  auto c = std::get<TablePtr>(table::deepcopy(t));
  EXPECT_EQ(std::get<FunctionPtr>(c->get(std::string("f"))), fn) << "functions are shared";
}

}  // namespace
}  // namespace lk
