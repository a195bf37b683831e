// The schema reader: what a well-formed file defines, and every check with its file and line.
#include "catalog/CatalogueParser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalog/CatalogueLoader.h"
#include "catalog/Message.h"

namespace lk {
namespace {

// The name "t.cat" is what the error checks expect in front of the line number. No other source of
// types is passed in, so the well-formed texts define every type name they use.
CatalogueParse ParseAlone(const std::string& text) {
  return CatalogueParser::Parse(text, "t.cat", nullptr);
}

// The sample puts D_Child first although its base and its record come later, so names can only be
// resolved once the whole text has been read. The count line counts each type's own fields: 2 for
// D_Child, 3 for D_Rec and 5 for D_Base make 10, with inherited fields not counted again.
TEST(CatalogueParser, ReadsTypesInFileOrderWithForwardNamesBasesAndMarks) {
  auto p = ParseAlone(R"(# leading comment

catalogue demo "#*MD5<0123456789abcdef0123456789abcdef>*#"
message D_Child 7 : D_Base
  token String secret
  rec D_Rec
record D_Rec
  # a comment between fields
  flag Boolean = true
  ratio Double = -0.5
  label String = "a b"
message D_Base 6
  n Int32 = 4
  maybe Nullable<Int32>
  kids List<Shared<D_Child>>
  recs List<D_Rec>
  ids List<Int64>
count types=3 messages=2 fields=10
)");
  // Stops the test on a parse error, because the catalogue is dereferenced on the next line.
  ASSERT_TRUE(p.ok()) << p.error;
  const Catalogue& c = *p.catalogue;
  EXPECT_EQ(c.module(), "demo");
  EXPECT_EQ(c.tag(), "#*MD5<0123456789abcdef0123456789abcdef>*#");
  // The tag name is built from the module name, here "demo", and not from the tag text.
  EXPECT_EQ(c.tagName(), "CodeGen_demo_md5");
  ASSERT_EQ(c.types().size(), 3u);
  EXPECT_EQ(c.types()[0].typeName(), "D_Child");
  const MessageType& child = c.types()[0];
  EXPECT_EQ(child.typeId(), 7);
  EXPECT_EQ(child.base(), c.find("D_Base"));
  // Five fields from D_Base and two of its own make seven. The base fields take indexes 0 to 4,
  // which puts token at 5 and rec at 6.
  ASSERT_EQ(child.fields().size(), 7u);
  EXPECT_EQ(child.fields()[0]->name, "n");  // base fields first
  EXPECT_EQ(child.fields()[5]->name, "token");
  EXPECT_TRUE(child.fields()[5]->secret);
  EXPECT_EQ(child.fieldIndex("rec"), 6);
  EXPECT_TRUE(c.find("D_Rec")->isRecord());
  // Own field 2 of D_Base is kids, a list of Shared<D_Child>. A base may refer to a type derived
  // from it this way, whereas a record that contains itself by value is refused in the table
  // below.
  EXPECT_EQ(c.find("D_Base")->ownFields()[2].type.target, &child);
  // Create fills in the defaults, those of inherited fields included. The record field rec is
  // there at once with its own defaults, with no need to set it first.
  auto m = child.Create();
  EXPECT_EQ((*m)["n"].asInt(), 4);
  EXPECT_TRUE((*(*m)["rec"].asMessage())["flag"].asBool());
  EXPECT_EQ((*(*m)["rec"].asMessage())["ratio"].asDouble(), -0.5);
  EXPECT_EQ((*(*m)["rec"].asMessage())["label"].asString(), "a b");
}

// One faulty text and the error it must give. The name is only used to label a failing case in the
// test output.
struct Bad {
  const char* name;
  const char* text;
  const char* error;  // expected start of the message after "t.cat:"
};

const Bad kBad[] = {
    {"no catalogue line", "message A 1\ncount types=1 messages=1 fields=0\n",
     "1: the first line must be"},
    {"empty file", "", "1: no catalogue line"},
    {"tag not quoted", "catalogue m tag\n", "1: expected: catalogue"},
    {"unterminated tag", "catalogue m \"tag\n", "1: unterminated"},
    {"no count line", "catalogue m \"t\"\nmessage A 1\n", "2: no count line"},
    {"count mismatch types", "catalogue m \"t\"\nmessage A 1\ncount types=2 messages=1 fields=0\n",
     "3: count says types=2 but the file has 1"},
    {"count mismatch fields",
     "catalogue m \"t\"\nmessage A 1\n  x Int32\ncount types=1 messages=1 fields=0\n",
     "4: count says fields=0 but the file has 1"},
    {"count mismatch messages", "catalogue m \"t\"\nrecord R\ncount types=1 messages=1 fields=0\n",
     "3: count says messages=1 but the file has 0"},
    {"line after count", "catalogue m \"t\"\ncount types=0 messages=0 fields=0\nmessage A 1\n",
     "3: nothing may follow the count line"},
    {"id zero", "catalogue m \"t\"\nmessage A 0\ncount types=1 messages=1 fields=0\n",
     "2: type id '0' is not a number from 1 to 65535"},
    {"id too big", "catalogue m \"t\"\nmessage A 65536\ncount types=1 messages=1 fields=0\n",
     "2: type id '65536'"},
    {"id not a number", "catalogue m \"t\"\nmessage A 1x\ncount types=1 messages=1 fields=0\n",
     "2: type id '1x'"},
    {"id twice", "catalogue m \"t\"\nmessage A 5\nmessage B 5\ncount types=2 messages=2 fields=0\n",
     "3: type id 5 is used twice"},
    {"name twice", "catalogue m \"t\"\nmessage A 5\nrecord A\ncount types=2 messages=1 fields=0\n",
     "3: type A is defined twice"},
    {"field before type", "catalogue m \"t\"\n  x Int32\n", "2: a field line before any"},
    {"field twice",
     "catalogue m \"t\"\nmessage A 1\n  x Int32\n  x String\ncount types=1 messages=1 fields=2\n",
     "4: field x is declared twice in A"},
    {"field repeats base field",
     "catalogue m \"t\"\nmessage A 1 : B\n  x Int32\nmessage B 2\n  x Int32\n"
     "count types=2 messages=2 fields=2\n",
     "3: field x of A repeats a field of its base B"},
    {"unknown scalar",
     "catalogue m \"t\"\nmessage A 1\n  x Int8\ncount types=1 messages=1 fields=1\n",
     "3: unknown type 'Int8'"},
    {"unresolved record",
     "catalogue m \"t\"\nmessage A 1\n  x Nope\ncount types=1 messages=1 fields=1\n",
     "3: unknown type 'Nope'"},
    {"unresolved shared",
     "catalogue m \"t\"\nmessage A 1\n  x List<Shared<Nope>>\ncount types=1 messages=1 fields=1\n",
     "3: unknown type 'Nope'"},
    {"unresolved base",
     "catalogue m \"t\"\nmessage A 1 : Nope\ncount types=1 messages=1 fields=0\n",
     "2: unknown base type 'Nope'"},
    {"shared of a record",
     "catalogue m \"t\"\nmessage A 1\n  x Shared<R>\nrecord R\ncount types=2 messages=1 fields=1\n",
     "3: R is a value record; Shared<> needs a message type"},
    {"bare message name",
     "catalogue m \"t\"\nmessage A 1\n  x B\nmessage B 2\ncount types=2 messages=2 fields=1\n",
     "3: B is a message type; write Shared<B>"},
    {"nested list",
     "catalogue m \"t\"\nmessage A 1\n  x List<List<Int32>>\ncount types=1 messages=1 fields=1\n",
     "3: unknown list element type"},
    {"base cycle",
     "catalogue m \"t\"\nmessage A 1 : B\nmessage B 2 : A\ncount types=2 messages=2 fields=0\n",
     "2: the base chain of A comes back to it"},
    {"self base", "catalogue m \"t\"\nmessage A 1 : A\ncount types=1 messages=1 fields=0\n",
     "2: the base chain of A comes back to it"},
    {"record cycle",
     "catalogue m \"t\"\nrecord R\n  s S\nrecord S\n  r R\ncount types=2 messages=0 fields=2\n",
     "5: value record R contains itself (R -> S -> R)"},
    {"record holds itself",
     "catalogue m \"t\"\nrecord R\n  r R\ncount types=1 messages=0 fields=1\n",
     "3: value record R contains itself"},
    {"default out of range",
     "catalogue m \"t\"\nmessage A 1\n  x Int16 = 40000\ncount types=1 messages=1 fields=1\n",
     "3: default '40000' of x"},
    {"default on a list",
     "catalogue m \"t\"\nmessage A 1\n  x List<Int32> = 1\ncount types=1 messages=1 fields=1\n",
     "3: default '1' of x: only scalar fields"},
    {"bad boolean default",
     "catalogue m \"t\"\nmessage A 1\n  x Boolean = yes\ncount types=1 messages=1 fields=1\n",
     "3: default 'yes' of x: not true or false"},
    {"junk after field",
     "catalogue m \"t\"\nmessage A 1\n  x Int32 public\ncount types=1 messages=1 fields=1\n",
     "3: unexpected 'public'"},
    {"reserved field name",
     "catalogue m \"t\"\nmessage A 1\n  __type Int32\ncount types=1 messages=1 fields=1\n",
     "3: '__type' is not a field name"},
    {"unknown keyword", "catalogue m \"t\"\nmesage A 1\n", "2: unknown line 'mesage'"},
    {"second catalogue line", "catalogue m \"t\"\ncatalogue n \"u\"\n",
     "2: a second catalogue line"},
    {"bad count line", "catalogue m \"t\"\ncount types=0 fields=0\n", "2: expected: count"},
};

// A changed message or a shifted line number in the parser shows up here, since both are part of
// the expected text.
TEST(CatalogueParser, EveryCheckNamesFileAndLine) {
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.name);
    auto p = ParseAlone(b.text);
    EXPECT_FALSE(p.ok());
    // The match must start at position 0, so the line number is checked as strictly as the words.
    // The expected text may stop early, and the full error is printed when the match fails.
    EXPECT_EQ(p.error.rfind(std::string("t.cat:") + b.error, 0), 0u) << p.error;
  }
}

// The carriage return has to be dropped with the line end, otherwise it would stick to the last
// word of a line and "Int32" would no longer be a known type name.
TEST(CatalogueParser, CrlfLineEndsAndCommentsWithLeadingSpacesAreAccepted) {
  auto p = ParseAlone(
      "catalogue m \"t\"\r\n  # indented comment\r\nmessage A 1\r\n  x Int32\r\n"
      "count types=1 messages=1 fields=1\r\n");
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.catalogue->find("A")->ownFields()[0].name, "x");
}

// 200,000 fields in one type: all loaded in order, and a name repeated at the very end is
// still found. (The time this takes is measured in bench/bench_scene.cpp.)
TEST(CatalogueParser, ManyFieldsLoadAndARepeatAtTheEndIsFound) {
  constexpr int kFields = 200000;
  std::string text = "catalogue m \"t\"\nmessage A 1\n";
  // The text is kept without its count line, so that the same fields serve for both the good file
  // and the one with the repeat.
  for (int i = 0; i < kFields; ++i) text += "  f" + std::to_string(i) + " Int32\n";
  auto p = ParseAlone(text + "count types=1 messages=1 fields=" + std::to_string(kFields) + "\n");
  ASSERT_TRUE(p.ok()) << p.error;
  const MessageType& a = *p.catalogue->find("A");
  ASSERT_EQ(a.fields().size(), static_cast<size_t>(kFields));
  EXPECT_EQ(a.fieldIndex("f199999"), kFields - 1);
  // The count is raised to match the extra line, which leaves the repeated name as the only fault.
  auto repeated = ParseAlone(text + "  f17 Int32\ncount types=1 messages=1 fields=" +
                             std::to_string(kFields + 1) + "\n");
  EXPECT_EQ(repeated.error,
            "t.cat:" + std::to_string(kFields + 3) + ": field f17 is declared twice in A");
}

// Chains a file could make endless are bounded: 60,000 message types each deriving from the
// next (type ids are 16 bits), or 100,000 records each holding the next by value, fail with a
// line instead of exhausting the stack.
TEST(CatalogueParser, VeryLongBaseChainsAndRecordNestingsAreRefused) {
  struct Case {
    const char* what;
    int types;
    // Types are numbered from 0, and each names the next one, i + 1, as its base or as the record
    // it holds. The last type names nothing, so the chain has an end and is not a cycle, which
    // would be refused by a different check.
    std::function<std::string(int i, int n)> type;  // the lines of type i of n
    std::string counts;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"bases", 60000,
       [](int i, int n) {
         // The id is i + 1 because 0 is not a valid id; 60,000 types therefore stay within the
         // limit of 65,535.
         return "message B" + std::to_string(i) + " " + std::to_string(i + 1) +
                (i + 1 < n ? " : B" + std::to_string(i + 1) : std::string()) + "\n";
       },
       "types=60000 messages=60000 fields=0", "is longer than 100 types"},
      {"records", 100000,
       [](int i, int n) {
         // Each record but the last holds one field, which is why 100,000 records count 99,999
         // fields.
         return "record R" + std::to_string(i) + "\n" +
                (i + 1 < n ? "  next R" + std::to_string(i + 1) + "\n" : std::string());
       },
       "types=100000 messages=0 fields=99999", "is nested deeper than 100 records"},
      {"a chain of 100 bases is fine", 100,
       [](int i, int n) {
         // The same chain at the limit: B0 to B99 are exactly 100 types and must still load, so
         // the bound cannot be tightened unnoticed.
         return "message B" + std::to_string(i) + " " + std::to_string(i + 1) +
                (i + 1 < n ? " : B" + std::to_string(i + 1) : std::string()) + "\n";
       },
       "types=100 messages=100 fields=0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "catalogue m \"t\"\n";
    for (int i = 0; i < c.types; ++i) text += c.type(i, c.types);
    auto p = ParseAlone(text + "count " + c.counts + "\n");
    // A case with an error text must fail with that text; the others must load.
    if (*c.error) {
      EXPECT_FALSE(p.ok());
      // Searched for anywhere in the message, so the test does not fix the line or the type at
      // which the limit is reported.
      EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    } else {
      EXPECT_TRUE(p.ok()) << p.error;
    }
  }
}

// Gives each test a folder tree of catalogue files on disk and a registry of its own, so that
// nothing it loads reaches the global typeRegistry().
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes running side by side, and tests within
    // one process, out of each other's files.
    root = std::filesystem::path(testing::TempDir()) /
           ("cat_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an interrupted run with the same process id may have left behind, as an old
    // file could otherwise be found by the loader.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "lk/src/base");
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // Writes the file for module lk.src.base.<name>, whose dots become folders in the path. The
  // stream is a temporary, so the file is flushed and closed when the statement ends and can be
  // loaded right away.
  void put(const std::string& name, const std::string& text) {
    std::ofstream(root / "lk/src/base" / (name + ".cat")) << text;
  }
  std::filesystem::path root;
  std::shared_ptr<TypeRegistry> reg = std::make_shared<TypeRegistry>();
};

// One Load call is all or nothing: types reach the registry only when every module in the list has
// been read without error. The test goes through a failed load, a missing file, a good load and
// then a reload on the same registry.
TEST_F(LoaderTest, LaterFilesReferToEarlierOnesAndAFailureLeavesTheRegistryAsItWas) {
  put("a", "catalogue a \"ta\"\nmessage A_One 1\n  x Int32\ncount types=1 messages=1 fields=1\n");
  put("b",
      "catalogue b \"tb\"\nmessage B_Two 2\n  one Shared<A_One>\ncount types=1 messages=1 "
      "fields=1\n");
  put("bad", "catalogue bad \"t\"\nmessage C 3\n  y Nope\ncount types=1 messages=1 fields=1\n");
  CatalogueLoader loader(reg, CatalogueFiles({root.string()}));

  // The order matters: the good file comes first, so its type has already been read when the
  // second one fails.
  auto failed = loader.Load({"lk.src.base.a", "lk.src.base.bad"});
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(failed.error.find("error loading module 'lk.src.base.bad': "), std::string::npos);
  EXPECT_NE(failed.error.find("bad.cat:3: unknown type 'Nope'"), std::string::npos) << failed.error;
  EXPECT_EQ(reg->find("A_One"), nullptr);  // the good first file was not committed either
  EXPECT_EQ(reg->lookupId(1), nullptr);

  auto missing = loader.Load({"lk.src.base.none"});
  // The message gives the path that was looked for, with the dots of the module name turned into
  // slashes.
  EXPECT_NE(missing.error.find("no file lk/src/base/none.cat"), std::string::npos);

  // Module b uses Shared<A_One> from a, so a must stand before it in the list.
  auto ok = loader.Load({"lk.src.base.a", "lk.src.base.b"});
  ASSERT_TRUE(ok.ok()) << ok.error;
  const MessageType* b = reg->lookupId(2);
  ASSERT_NE(b, nullptr);
  // The field points at the registered type object itself, so types can be compared by address.
  EXPECT_EQ(b->ownFields()[0].type.target, reg->lookupId(1));
  // b refers to a's type and keeps a's catalogue alive after a reload replaced it.
  auto oldA = reg->find("A_One");
  ASSERT_TRUE(loader.Load({"lk.src.base.a"}).ok());
  EXPECT_NE(reg->find("A_One"), oldA);
  // Reloading a does not relink b. After it there are two A_One objects, the old one used by b and
  // the new one in the registry, and comparing their addresses tells them apart.
  EXPECT_EQ(b->ownFields()[0].type.target, oldA.get());
  // The reloaded catalogue takes the place of the old one: still two entries, with a first, and
  // not a third added at the end.
  ASSERT_EQ(reg->catalogues().size(), 2u);
  EXPECT_EQ(reg->catalogues()[0]->module(), "a");
}

TEST_F(LoaderTest, FirstRootThatHasTheFileWins) {
  auto second = root / "second";
  std::filesystem::create_directories(second / "lk/src/base");
  // The two files differ only in their tag, which is how the checks below tell which root was
  // used.
  std::ofstream(second / "lk/src/base/a.cat")
      << "catalogue a \"second\"\ncount types=0 messages=0 fields=0\n";
  put("a", "catalogue a \"first\"\ncount types=0 messages=0 fields=0\n");
  CatalogueLoader loader(reg, CatalogueFiles({root.string(), second.string()}));
  auto load = loader.Load({"lk.src.base.a"});
  ASSERT_TRUE(load.ok()) << load.error;
  EXPECT_EQ(load.catalogues[0]->tag(), "first");
  std::filesystem::remove(root / "lk/src/base/a.cat");
  // Once the first root no longer has the file, the same loader falls through to the second. The
  // roots are searched again at each Load, and the earlier hit is not remembered.
  EXPECT_EQ(loader.Load({"lk.src.base.a"}).catalogues[0]->tag(), "second");
}

}  // namespace
}  // namespace lk
