// The object-graph serialiser: byte layout, shared references, cycles, every read code, and
// the generated form's defaults, bases, value records and lists.
#include "catalog/ObjMgr.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "catalog/CatalogueLoader.h"
#include "catalog/Message.h"
#include "runtime/Traceback.h"
#include "support/Hex.h"

namespace lk {
namespace {

using test::FromHex;
using test::ToHex;

// The last line sums up the text: seven types, of which six are messages with an id, and 3 + 4 + 1
// + 2 + 0 + 9 + 1 = 20 fields. T_Derived counts only its own field, not the three it inherits. Id
// 15 is left free, and a case below uses it as an unregistered root.
constexpr const char* kSchema = R"(# types for the serialiser's tests
catalogue objtest "#*MD5<00000000000000000000000000000000>*#"
message T_Node 10
  value Int32
  next Shared<T_Node>
  other Shared<T_Node>
message T_Holder 11
  items List<Shared<T_Node>>
  recs List<T_Rec>
  rec T_Rec
  tags List<String>
message T_Derived 12 : T_Node
  extra String
record T_Rec
  a Int32
  b String
message T_Empty 13
message T_Defaults 14
  n Int32 = 4
  d Double
  s String
  b Boolean
  nu Nullable<Int32>
  big Int64
  ubig UInt64
  u UInt32
  sh Int16
message T_Real 16
  r Double
count types=7 messages=6 fields=20
)";

class ObjMgrTest : public ::testing::Test {
 protected:
  // The schema comes from text and needs no file. Each test gets its own registry, so one that
  // reloads types does not disturb the rest.
  void SetUp() override {
    CatalogueLoader loader(reg, CatalogueFiles());
    auto load = loader.LoadText(kSchema, "objtest.cat");
    ASSERT_TRUE(load.ok()) << load.error;
  }
  TypePtr type(const char* name) { return reg->find(name); }
  MessagePtr make(const char* name) { return type(name)->Create(); }
  std::string write(const MessagePtr& m) {
    WireData d;
    om.WriteTo(d, m);
    return ToHex(d.bytes());
  }
  // Returns the code and the object together; the decoded bytes are a named local so that they
  // outlive the buffer reading them.
  ReadResult read(const std::string& hex) {
    auto bytes = FromHex(hex);
    WireData d{std::span<const uint8_t>(bytes)};
    return om.ReadFrom(d);
  }

  std::shared_ptr<TypeRegistry> reg = std::make_shared<TypeRegistry>();
  // Built from reg and therefore declared after it, as members are initialised in declaration
  // order.
  ObjMgr om{reg};
};

// 0a is the type id 10, the second 0a is the value 5 in zigzag form, and the two zeros are the
// null next and other.
TEST_F(ObjMgrTest, RootIsItsTypeIdAndFieldsAndNullSharedIsOneZeroByte) {
  auto n = make("T_Node");
  (*n)["value"] = 5;
  EXPECT_EQ(write(n), "0a 0a 00 00");
  auto r = read("0a 0a 00 00");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.object->proto(), type("T_Node"));
  EXPECT_EQ((*r.object)["value"].asInt(), 5);
  EXPECT_TRUE((*r.object)["next"].isNull());
  EXPECT_EQ(write(make("T_Empty")), "0d");
  EXPECT_EQ(read("0d").code, 0);
}

TEST_F(ObjMgrTest, ScalarDefaultsAndTheirBytes) {
  auto m = make("T_Defaults");
  EXPECT_EQ((*m)["n"].asInt(), 4);
  EXPECT_EQ((*m)["d"].asDouble(), 0.0);
  EXPECT_EQ((*m)["s"].asString(), "");
  EXPECT_FALSE((*m)["b"].asBool());
  EXPECT_TRUE((*m)["nu"].isNull());
  EXPECT_EQ((*m)["big"].asInt(), 0);
  // 08 is the default 4 in zigzag form. Then come eight bytes for the double, which has a fixed
  // width, and one zero byte for each of the other seven fields.
  EXPECT_EQ(write(m), "0e 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  (*m)["nu"] = -6;
  (*m)["big"] = std::numeric_limits<int64_t>::min();
  (*m)["ubig"] = std::numeric_limits<uint64_t>::max();
  (*m)["sh"] = -32768;
  (*m)["b"] = true;
  const std::string hex = write(m);
  // The nullable -6 is a tag 01 followed by 0b. The lowest Int64 turns into the highest unsigned
  // value in zigzag form, so big and ubig give the same ten bytes. -32768 becomes 65535, which
  // takes three: ff ff 03.
  EXPECT_EQ(hex,
            "0e 08 00 00 00 00 00 00 00 00 00 01 01 0b ff ff ff ff ff ff ff ff ff 01 "
            "ff ff ff ff ff ff ff ff ff 01 00 ff ff 03");
  auto r = read(hex);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ((*r.object)["nu"].asNullable(), -6);
  EXPECT_EQ((*r.object)["big"].asInt(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ((*r.object)["ubig"].asUInt(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ((*r.object)["sh"].asInt(), -32768);
}

// Checks happen on assignment, so a message cannot hold a value that its writer could not encode.
// Range counts as well as kind: 1 << 40 is an integer but too wide for Int32, and -1 does not fit
// an unsigned field. There is no conversion from 1 to a Boolean.
TEST_F(ObjMgrTest, FieldsAreCheckedAgainstTheirDeclaredTypes) {
  auto m = make("T_Defaults");
  EXPECT_THROW((*m)["missing"], ScriptError);
  EXPECT_THROW((*m)["n"] = "text", ScriptError);
  EXPECT_THROW((*m)["n"] = int64_t{1} << 40, ScriptError);
  EXPECT_THROW((*m)["sh"] = 40000, ScriptError);
  EXPECT_THROW((*m)["u"] = -1, ScriptError);
  EXPECT_THROW((*m)["s"] = 3, ScriptError);
  EXPECT_THROW((*m)["b"] = 1, ScriptError);
  EXPECT_THROW((*m)["n"] = nullptr, ScriptError);
  EXPECT_THROW((*m)["n"] = 1.5, ScriptError);
  (*m)["n"] = 7.0;  // a whole number goes into an integer field
  EXPECT_EQ((*m)["n"].asInt(), 7);
  auto h = make("T_Holder");
  EXPECT_THROW((*h)["rec"] = make("T_Node"), ScriptError);  // not the record's type
  EXPECT_THROW((*h)["rec"] = nullptr, ScriptError);         // a record is never null
  // A record lives inside its holder and has no type id, while a shared entry is written with one.
  auto rec = (*h)["rec"].asMessage();
  EXPECT_THROW((*h)["items"].append(rec), ScriptError);  // a value record cannot be shared
}

TEST_F(ObjMgrTest, OneObjectTwiceIsWrittenOnceThenByIndexAndReadsBackAsOne) {
  auto h = make("T_Holder");
  auto n = make("T_Node");
  (*n)["value"] = 1;
  (*h)["items"].append(n);
  (*h)["items"].append(n);
  (*h)["items"].append(make("T_Node"));  // equal fields, another object: written in full
  const std::string hex = write(h);
  // After root id 0b and the count 03, the first node takes index 02, followed by its type 0a and
  // its fields. The second entry is the bare index 02. The third object gets 03 and is written in
  // full. The zeros at the end are its fields, the empty recs, the two fields of rec and the empty
  // tags.
  EXPECT_EQ(hex, "0b 03 02 0a 02 00 00 02 03 0a 00 00 00 00 00 00 00");
  auto r = read(hex);
  ASSERT_EQ(r.code, 0);
  auto items = (*r.object)["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].rawMessage(), items[1].rawMessage());
  EXPECT_NE(items[0].rawMessage(), items[2].rawMessage());
  EXPECT_EQ((*items[1].asMessage())["value"].asInt(), 1);
}

TEST_F(ObjMgrTest, SelfCycleAndReferenceToTheRootUseTheirIndexAndReadBackCyclic) {
  // Both nodes are created in one graph because they will refer to each other.
  auto g = MessageGraph::Make();
  auto root = type("T_Node")->Create(g);
  auto child = type("T_Node")->Create(g);
  (*root)["value"] = 1;
  (*child)["value"] = 2;
  (*root)["next"] = child;
  (*child)["next"] = root;    // back to the root: index 1
  (*child)["other"] = child;  // itself: index 2
  const std::string hex = write(root);
  // Reads as type 0a, value 02, then next: new index 02, type 0a, value 04, next 01 for the root,
  // other 02 for itself; the last 00 is the root's own other. The root has index 1 without its
  // being written, so new objects start at 2.
  EXPECT_EQ(hex, "0a 02 02 0a 04 01 02 00");
  auto r = read(hex);
  ASSERT_EQ(r.code, 0);
  Message* c = (*r.object)["next"].rawMessage();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ((*c)["next"].rawMessage(), r.object.get());
  EXPECT_EQ((*c)["other"].rawMessage(), c);
  // The cyclic graph goes as soon as nothing outside holds it.
  std::weak_ptr<Message> alive = r.object;
  // If the links inside the graph counted as owners, the cycle would keep itself alive and the
  // weak pointer would not expire. The raw pointer c is not usable from here on.
  r.object.reset();
  EXPECT_TRUE(alive.expired());
}

// A number is given when an object is first met, and its body follows at once. So b, reached
// through a, becomes 3 before c becomes 4, though c hangs directly from the root. The reader has
// to count in the same order, as a bare index is its only way to find an object again.
TEST_F(ObjMgrTest, NewObjectsAreNumberedDepthFirstInTheOrderMet) {
  auto g = MessageGraph::Make();  // a and b reference each other: one graph
  auto root = type("T_Node")->Create(g);
  auto a = type("T_Node")->Create(g);
  auto b = type("T_Node")->Create(g);
  auto c = type("T_Node")->Create(g);
  (*root)["next"] = a;
  (*a)["next"] = b;
  (*b)["other"] = a;  // a is 2
  (*root)["other"] = c;
  (*c)["next"] = b;  // b is 3, c is 4
  const std::string hex = write(root);
  EXPECT_EQ(hex, "0a 00 02 0a 00 03 0a 00 00 02 00 04 0a 00 03 00");
  auto r = read(hex);
  ASSERT_EQ(r.code, 0);
  Message* ra = (*r.object)["next"].rawMessage();
  Message* rb = (*ra)["next"].rawMessage();
  Message* rc = (*r.object)["other"].rawMessage();
  EXPECT_EQ((*rb)["other"].rawMessage(), ra);
  EXPECT_EQ((*rc)["next"].rawMessage(), rb);
}

// Each package is cut down to the first byte that can cause its code. For an index, the next
// unused number means a new object, a lower one an object already read, and a higher one is an
// error: after 0a 00 the next free index is 2, so 03 skips ahead. In each case the result must
// carry no object.
TEST_F(ObjMgrTest, EveryReadCodeFromAMinimalPackage) {
  struct Case {
    const char* name;
    const char* hex;
    int code;
  } cases[] = {
      {"empty package", "", kWireEndOfData},
      {"root type id 0", "00", kReadRootTypeIdZero},
      {"unregistered root", "63", kReadRootTypeUnknown},
      {"value record id is not registered", "0f", kReadRootTypeUnknown},
      {"overlong root id", "80 80 80 01", kWireBadVarint},
      {"truncated field", "0a", kWireEndOfData},
      {"index skips ahead", "0a 00 03", kReadIndexAhead},
      {"shared type id 0", "0a 00 02 00", kReadTypeIdZero},
      {"shared type unregistered", "0a 00 02 63", kReadTypeUnknown},
      {"list count beyond the bytes left", "0b 05 00", kReadListTooLong},
      {"list count one more than the bytes left", "0b 00 00 00 00 03 00 00", kReadListTooLong},
      {"text one byte longer than the bytes left", "0c 00 00 00 02 78", kWireStringTooLong},
      {"double one byte short", "10 00 00 00 00 00 00 00", kWireEndOfData},
      {"list count read fails with the buffer's code", "0b 80", kWireEndOfData},
      {"bad string in a list", "0b 00 00 00 00 01 05 61", kWireStringTooLong},
      {"bad boolean", "0e 08 00 00 00 00 00 00 00 00 00 07", kWireBadBoolean},
      {"bad nullable tag", "0e 08 00 00 00 00 00 00 00 00 00 00 09", kWireBadNullTag},
      {"failure inside a shared object", "0a 00 02 0a 00 05", kReadIndexAhead},
  };
  // The case name goes into the trace, since the line of a failure is the same for all of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.hex);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.object, nullptr);
  }
}

// A text or a list that takes exactly the bytes left reads whole, and leaves nothing behind.
TEST_F(ObjMgrTest, LengthsOfExactlyTheBytesLeftRead) {
  {
    // The limit is inclusive: the length 2 with exactly two bytes left is accepted, while the
    // table above has the same length with one byte left and fails.
    auto bytes = FromHex("0c 00 00 00 02 78 79");  // T_Derived: extra = "xy"
    WireData d{std::span<const uint8_t>(bytes)};
    auto r = om.ReadFrom(d);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ((*r.object)["extra"].asString(), "xy");
    EXPECT_EQ(d.GetLeft(), 0u);
  }
  {
    // Two bytes are left after the count 2, and each empty text takes one of them as its length.
    auto bytes = FromHex("0b 00 00 00 00 02 00 00");  // T_Holder: tags = two empty texts
    WireData d{std::span<const uint8_t>(bytes)};
    auto r = om.ReadFrom(d);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ((*r.object)["tags"].size(), 2u);
    EXPECT_EQ(d.GetLeft(), 0u);
  }
  {
    // The double is stored with its lowest byte first, so 1.0 ends in f0 3f.
    auto bytes = FromHex("10 00 00 00 00 00 00 f0 3f");  // T_Real: r = 1
    WireData d{std::span<const uint8_t>(bytes)};
    auto r = om.ReadFrom(d);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ((*r.object)["r"].asDouble(), 1.0);
    EXPECT_EQ(d.GetLeft(), 0u);
  }
}

// 0a 02 00 00 is a complete T_Node; the three bytes after it are not an error. A caller that cares
// about them has to look at the bytes left in the buffer.
TEST_F(ObjMgrTest, BytesAfterTheRootBodyAreIgnored) {
  auto r = read("0a 02 00 00 ff ff 07");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ((*r.object)["value"].asInt(), 1);
}

// A chain of new objects: root, then `levels` nested T_Node objects through `next`.
std::string Chain(int levels) {
  std::string hex = "0a 00";
  for (int i = 0; i < levels; ++i) {
    WireData d;
    // New objects are numbered from 2, and the index goes through the buffer's own encoding
    // because it needs a second byte from 128 on.
    d.Wvu32(i + 2);
    hex += " " + ToHex(d.bytes()) + " 0a 00";
  }
  hex += " 00";                                    // the innermost next
  for (int i = 0; i <= levels; ++i) hex += " 00";  // every other, innermost first
  return hex;
}

// kMaxReadDepth counts the levels below the root: exactly that many read, one more fails with a
// code. The length of 20000 shows that the reader stops at the limit and does not first follow the
// chain to its end.
TEST_F(ObjMgrTest, NestingIsBoundedInsteadOfExhaustingTheStack) {
  auto ok = read(Chain(kMaxReadDepth));
  ASSERT_EQ(ok.code, 0);
  EXPECT_EQ(read(Chain(kMaxReadDepth + 1)).code, kReadTooDeep);
  EXPECT_EQ(read(Chain(20000)).code, kReadTooDeep);
  // What reads back writes back to the same bytes.
  EXPECT_EQ(write(ok.object), ToHex(FromHex(Chain(kMaxReadDepth))));
  // A deeper hand-made graph would not read back, so writing it raises.
  auto root = make("T_Node");
  auto cur = root;
  // Runs kMaxReadDepth + 1 times, which makes the graph one level deeper than the writer accepts.
  for (int i = 0; i <= kMaxReadDepth; ++i) {
    auto next = make("T_Node");
    (*cur)["next"] = next;
    cur = next;
  }
  WireData d;
  EXPECT_THROW(om.WriteTo(d, root), ScriptError);
}

// The bytes are the id 0c, then value 06, next and other from the base, then extra. Only the id
// tells the reader that one more field follows, which is why a derived object in a field declared
// as T_Node must keep its own id.
TEST_F(ObjMgrTest, DerivedTypeWritesBaseFieldsFirstUnderItsOwnId) {
  auto m = make("T_Derived");
  (*m)["value"] = 3;
  (*m)["extra"] = "x";
  EXPECT_EQ(write(m), "0c 06 00 00 01 78");
  // In a field declared with the base, it travels under its own id and reads back as itself.
  auto root = make("T_Node");
  (*root)["next"] = m;
  const std::string hex = write(root);
  EXPECT_EQ(hex, "0a 00 02 0c 06 00 00 01 78 00");
  auto r = read(hex);
  ASSERT_EQ(r.code, 0);
  auto d = (*r.object)["next"].asMessage();
  EXPECT_EQ(d->proto(), type("T_Derived"));
  EXPECT_EQ((*d)["extra"].asString(), "x");
  EXPECT_EQ((*d)["value"].asInt(), 3);
}

TEST_F(ObjMgrTest, ValueRecordsAreInlineAndEachObjectHasItsOwn) {
  auto h = make("T_Holder");
  auto h2 = make("T_Holder");
  // The default record must be made anew for each holder; if two holders shared one, setting a
  // field in the first would change the second.
  EXPECT_NE((*h)["rec"].rawMessage(), (*h2)["rec"].rawMessage());
  (*(*h)["rec"].asMessage())["a"] = -1;
  // append without an argument adds a default record and returns a reference to it, through which
  // it is then filled.
  auto e = (*h)["recs"].append();
  (*e.asMessage())["a"] = 1;
  (*e.asMessage())["b"] = "p";
  (*h)["recs"].append();
  (*h)["tags"].append("t");
  const std::string hex = write(h);
  // Records carry neither index nor type id, only their fields. After the empty items comes the
  // count 02, then 02 01 70 for a = 1 and b = "p", 00 00 for the default record, 01 00 for rec
  // with a = -1, and 01 01 74 for the one tag.
  EXPECT_EQ(hex, "0b 00 02 02 01 70 00 00 01 00 01 01 74");
  auto r = read(hex);
  ASSERT_EQ(r.code, 0);
  auto recs = (*r.object)["recs"];
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ((*recs[0].asMessage())["b"].asString(), "p");
  EXPECT_EQ(recs[1].asMessage()->proto(), type("T_Rec"));
  EXPECT_EQ((*(*r.object)["rec"].asMessage())["a"].asInt(), -1);
  EXPECT_EQ((*r.object)["tags"][0].asString(), "t");
}

TEST_F(ObjMgrTest, ReadReplacesListsAndEmptyListsReadEmpty) {
  auto h = make("T_Holder");
  (*h)["tags"].append("old");
  auto bytes = FromHex("00 00 00 00 01 01 6e");  // the body of a T_Holder: tags = ["n"]
  WireData d{std::span<const uint8_t>(bytes)};
  // Calling a type's Read directly skips the root id that ReadFrom would take, so the buffer has
  // to be set by hand and the bytes start at the first field.
  om.d = &d;
  ASSERT_EQ(type("T_Holder")->Read(*h, om), 0);
  // One entry and not two: reading puts the new list in place of "old" and does not append to it.
  ASSERT_EQ((*h)["tags"].size(), 1u);
  EXPECT_EQ((*h)["tags"][0].asString(), "n");
  EXPECT_EQ((*h)["items"].size(), 0u);
}

TEST_F(ObjMgrTest, AReadFailingInsideAListKeepsOnlyTheElementsBeforeIt) {
  // T_Holder bodies: no items or recs, rec {0, ""}, then tags "a", "b" and a text whose
  // length runs past the end; and items: one new T_Node (index 1: a body read alone has no
  // root), then an index that skips ahead.
  struct Case {
    const char* name;
    const char* body;
    int code;
    const char* list;
    size_t kept;
  } cases[] = {
      {"texts", "00 00 00 00 03 01 61 01 62 05", kWireStringTooLong, "tags", 2},
      {"the first text", "00 00 00 00 02 05 61", kWireStringTooLong, "tags", 0},
      {"shared objects", "02 01 0a 00 00 00 09", kReadIndexAhead, "items", 1},
  };
  // A direct Read leaves the target partly filled when it fails. For the shared objects the count
  // is 2, but 09 is no valid index after the first new node, so one entry stays. With the texts,
  // the length 05 has no bytes behind it, so "a" and "b" stay.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make("T_Holder");
    auto bytes = FromHex(c.body);
    WireData d{std::span<const uint8_t>(bytes)};
    om.d = &d;
    EXPECT_EQ(type("T_Holder")->Read(*h, om), c.code);
    EXPECT_EQ((*h)[c.list].size(), c.kept);
  }
  // Read as a package, the same failure drops everything.
  auto r = read("0b 00 00 00 00 03 01 61 01 62 05");
  EXPECT_EQ(r.code, kWireStringTooLong);
  EXPECT_EQ(r.object, nullptr);
}

// Every field kind, alone and in lists, for checking the writer against the buffer's own
// operations at sizes that cross the buffer's growth, up to a frame's 4 MiB.
constexpr const char* kWideSchema = R"(catalogue objwide "#*MD5<11111111111111111111111111111111>*#"
message W_All 20
  i32 Int32
  u32 UInt32
  i16 Int16
  i64 Int64
  u64 UInt64
  d Double
  s String
  b Boolean
  n Nullable<Int32>
  texts List<String>
  ints List<Int64>
  nulls List<Nullable<Int32>>
  flags List<Boolean>
  reals List<Double>
  recs List<W_Rec>
  kids List<Shared<W_All>>
record W_Rec
  t String
  v UInt32
count types=2 messages=1 fields=18
)";

// The bytes of a W_All written value by value with WireData's operations: what the
// serialiser must produce, however it batches its writes.
void ExpectedBody(WireData& d, const Message& m, uint32_t& nextIndex) {
  d.Wvi32(static_cast<int32_t>(m["i32"].asInt()));
  d.Wvu32(static_cast<uint32_t>(m["u32"].asUInt()));
  d.Wvi16(static_cast<int16_t>(m["i16"].asInt()));
  d.Wvi64(m["i64"].asInt());
  d.Wvu64(m["u64"].asUInt());
  d.Wd(m["d"].asDouble());
  d.Wstr(m["s"].asString());
  d.Wb(m["b"].asBool());
  auto n = m["n"].asNullable();
  // The nullable value comes back in a wider type and is narrowed to the 32 bits of the field,
  // with null kept as null.
  d.Wnvi32(n ? std::optional<int32_t>(static_cast<int32_t>(*n)) : std::nullopt);
  auto list = [&](const char* name, auto each) {
    auto l = m[name];
    d.Wvu32(static_cast<uint32_t>(l.size()));
    for (size_t i = 0; i < l.size(); ++i) each(l[i]);
  };
  list("texts", [&](FieldRef e) { d.Wstr(e.asString()); });
  list("ints", [&](FieldRef e) { d.Wvi64(e.asInt()); });
  list("nulls", [&](FieldRef e) {
    auto v = e.asNullable();
    d.Wnvi32(v ? std::optional<int32_t>(static_cast<int32_t>(*v)) : std::nullopt);
  });
  list("flags", [&](FieldRef e) { d.Wb(e.asBool()); });
  list("reals", [&](FieldRef e) { d.Wd(e.asDouble()); });
  list("recs", [&](FieldRef e) {
    d.Wstr((*e.asMessage())["t"].asString());
    d.Wvu32(static_cast<uint32_t>((*e.asMessage())["v"].asUInt()));
  });
  list("kids", [&](FieldRef e) {
    // The index is taken before the body is written, so an object has a lower number than anything
    // nested in it: 2 for the first kid, and 3 for that kid's own first child.
    d.Wvu32(nextIndex++);
    d.Wvu16(20);
    ExpectedBody(d, *e.asMessage(), nextIndex);
  });
}

TEST_F(ObjMgrTest, WritesGiveTheBufferOperationsBytesAtEverySize) {
  CatalogueLoader loader(reg, CatalogueFiles());
  ASSERT_TRUE(loader.LoadText(kWideSchema, "objwide.cat").ok());
  // Sets the single values near the ends of their ranges to get long encodings: the highest UInt64
  // takes ten bytes. The seed makes objects differ, so kids written in the wrong order would show.
  // Adding it to the lowest Int32 moves away from the limit and cannot overflow.
  auto fill = [&](Message& m, size_t textLen, size_t count, uint32_t seed) {
    m["i32"] = std::numeric_limits<int32_t>::min() + static_cast<int32_t>(seed);
    m["u32"] = std::numeric_limits<uint32_t>::max() - seed;
    m["i16"] = std::numeric_limits<int16_t>::min();
    m["i64"] = std::numeric_limits<int64_t>::min() + seed;
    m["u64"] = std::numeric_limits<uint64_t>::max();
    m["d"] = -1e300;
    m["s"] = std::string(textLen, static_cast<char>('a' + seed % 26));
    m["b"] = true;
    m["n"] = -1 - static_cast<int32_t>(seed);
    for (size_t i = 0; i < count; ++i) {
      m["texts"].append(std::string(textLen, static_cast<char>('A' + i % 26)));
      // The product is unsigned and wraps around, which is defined; it spreads the values over
      // many encoded lengths.
      m["ints"].append(static_cast<int64_t>(i * 0x9E3779B97F4A7C15ull));
      // Indices 0, 3, 6 and so on are null, which mixes one-byte entries with those that have a
      // value behind their tag.
      if (i % 3)
        m["nulls"].append(static_cast<int32_t>(i) - 7);
      else
        m["nulls"].append(nullptr);
      m["flags"].append(i % 2 == 0);
      m["reals"].append(0.5 * static_cast<double>(i));
      // Text lengths run from 0 to 199 and so cross 128, where the length itself starts to need
      // two bytes.
      auto rec = m["recs"].append();
      (*rec.asMessage())["t"] = std::string(i % 200, 'r');
      (*rec.asMessage())["v"] = static_cast<uint32_t>(i << 20);
    }
  };
  struct Case {
    const char* name;
    size_t textLen;  // of every text
    size_t count;    // of every list
    // Only the root gets kids; the kids' own lists of kids stay empty.
    size_t kids;     // nested new objects, each filled like the root
  } cases[] = {
      {"defaults", 0, 0, 0},
      {"one of each", 1, 1, 1},
      {"varint lengths at their steps", 128, 127, 2},
      {"texts longer than the write chunk", 300, 40, 3},
      {"long lists", 5, 20000, 0},
      {"nested objects with lists", 70, 100, 60},
      {"a package near a frame's 4 MiB", 64 * 1024, 60, 0},
  };
  // The largest case has 61 texts of 65536 bytes, 3997696 in all, which stays below 4 MiB
  // (4194304) with some room for the other lists.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = MessageGraph::Make();
    auto root = type("W_All")->Create(graph);
    // The first case skips fill altogether, so it covers a root with nothing but defaults.
    if (c.textLen || c.count) fill(*root, c.textLen, c.count, 0);
    for (size_t k = 0; k < c.kids; ++k) {
      auto kid = type("W_All")->Create(graph);
      fill(*kid, c.textLen, c.count, static_cast<uint32_t>(k + 1));
      (*root)["kids"].append(kid);
    }
    WireData expected;
    expected.Wvu16(20);
    // Starts at 2 because the root itself is object 1, although its index is not written.
    uint32_t next = 2;
    ExpectedBody(expected, *root, next);
    WireData got;
    // The extra byte in front is why sizes differ by one and why the comparison skips the first
    // byte; a writer that cleared the buffer or wrote from its start would fail here.
    got.Wu8(0x77);  // a write appends to what is there
    om.WriteTo(got, root);
    ASSERT_EQ(got.size(), expected.size() + 1);
    ASSERT_TRUE(got.view().substr(1) == expected.view());
    // What reads back writes back to the same bytes, and holds the same values.
    auto r = om.ReadFrom(expected);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(expected.GetLeft(), 0u);
    WireData again;
    om.WriteTo(again, r.object);
    EXPECT_TRUE(again.view() == expected.view());
    EXPECT_EQ((*r.object)["s"].asString(), (*root)["s"].asString());
    EXPECT_EQ((*r.object)["kids"].size(), c.kids);
  }
}

// The first graph stays alive throughout while others come and go. If memory were handed on too
// early, later reads would overwrite its texts, which the loop at the end would notice.
TEST_F(ObjMgrTest, GraphsReadOneAfterAnotherKeepTheirOwnObjects) {
  // Each read makes a graph; a graph that goes hands its memory to the next one, which must
  // never be memory a living graph still uses.
  auto packageWith = [&](const std::string& text, size_t copies) {
    auto h = make("T_Holder");
    for (size_t i = 0; i < copies; ++i) (*h)["tags"].append(text);
    WireData d;
    om.WriteTo(d, h);
    return d;
  };
  WireData a = packageWith("kept-a-long-text-beyond-short-strings", 50);
  WireData b = packageWith("dropped", 50);
  WireData c = packageWith("kept-c", 20000);  // larger than the memory a graph hands on
  auto ra = om.ReadFrom(a);
  ASSERT_EQ(om.ReadFrom(b).code, 0);  // read and dropped at once
  auto rc = om.ReadFrom(c);
  // A read moves the buffer's offset to the end, so it must go back to 0 before the same package
  // is read again.
  b.SetOffset(0);
  auto rb = om.ReadFrom(b);
  ASSERT_EQ(ra.code, 0);
  ASSERT_EQ(rc.code, 0);
  ASSERT_EQ(rb.code, 0);
  // Releases the large graph just before another one of the same size is read, so the case where
  // the memory does not fit what is handed on is passed through as well.
  rc = {};
  c.SetOffset(0);
  auto rd = om.ReadFrom(c);
  for (size_t i = 0; i < 50; ++i) {
    EXPECT_EQ((*ra.object)["tags"][i].asString(), "kept-a-long-text-beyond-short-strings");
    EXPECT_EQ((*rb.object)["tags"][i].asString(), "dropped");
  }
  ASSERT_EQ((*rd.object)["tags"].size(), 20000u);
  EXPECT_EQ((*rd.object)["tags"][19999].asString(), "kept-c");
}

// Create on an existing message acts as a reset limited to the fields the called type knows.
// Called on the base it clears value but leaves extra, and the message remains a T_Derived. A type
// that is not in the message's base chain, like T_Holder, must raise.
TEST_F(ObjMgrTest, CreateOnAnExistingObjectResetsItsFieldsAndKeepsItsType) {
  auto m = make("T_Derived");
  (*m)["value"] = 9;
  (*m)["extra"] = "e";
  type("T_Node")->Create(*m);  // the base resets its own fields only
  EXPECT_EQ((*m)["value"].asInt(), 0);
  EXPECT_EQ((*m)["extra"].asString(), "e");
  type("T_Derived")->Create(*m);
  EXPECT_EQ((*m)["extra"].asString(), "");
  EXPECT_EQ(m->proto(), type("T_Derived"));
  EXPECT_THROW(type("T_Holder")->Create(*m), ScriptError);
}

TEST_F(ObjMgrTest, WritingNoObjectOrAValueRecordAsRootRaises) {
  WireData d;
  EXPECT_THROW(om.WriteTo(d, MessagePtr()), ScriptError);
  // The holder is a temporary and gone after this line, so the returned pointer has to keep the
  // record usable by itself.
  auto rec = (*make("T_Holder"))["rec"].asMessage();
  EXPECT_THROW(om.WriteTo(d, rec), ScriptError);
  // A record has no id under which it could be found, so it can be neither registered nor written
  // as a root.
  EXPECT_THROW(reg->Register(rec->proto()), ScriptError);
}

TEST_F(ObjMgrTest, ReloadedTypesReadNewPackagesAndOldObjectsKeepTheirType) {
  auto before = make("T_Node");
  std::string text = kSchema;
  // 18 is the length of the replaced line with its newline. The new field goes in front of value,
  // so old and new layouts differ from the first byte after the id. The total in the last line of
  // the text has to rise to 21 with it.
  text.replace(text.find("message T_Node 10\n"), 18, "message T_Node 10\n  label String\n");
  text.replace(text.find("fields=20"), 9, "fields=21");
  CatalogueLoader loader(reg, CatalogueFiles());
  ASSERT_TRUE(loader.LoadText(text, "objtest2.cat").ok());
  auto after = type("T_Node");
  EXPECT_NE(before->proto(), after);
  EXPECT_EQ(before->proto()->fields().size(), 3u);
  // 01 78 is the new label "x", 04 the value 2, then two nulls. Read with the old layout, the 01
  // would have been taken for the value.
  auto r = read("0a 01 78 04 00 00");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.object->proto(), after);
  EXPECT_EQ((*r.object)["label"].asString(), "x");
  // The old object still writes with its old type.
  EXPECT_EQ(write(before), "0a 00 00 00");
}

TEST_F(ObjMgrTest, SharedInstanceAndBufferWriteRoots) {
  auto saved = typeRegistry();
  // Loads into the process-wide registry and not into the fixture's, because gWriteRoot and gOM
  // work without being handed one.
  CatalogueLoader loader(typeRegistry(), CatalogueFiles());
  ASSERT_TRUE(loader.LoadText(kSchema, "objtest.cat").ok());
  auto n = typeRegistry()->find("T_Node")->Create();
  (*n)["value"] = -1;
  gBB().Wu8(0xEE);  // what the last send left behind is cleared first
  // Writes into the buffer it is given and returns that same buffer, so the call can be passed on
  // directly. The result starts with 0a: the byte put in before is gone, unlike with WriteTo,
  // which appends.
  WireData& bb = gWriteRoot(gBB(), n);
  EXPECT_EQ(&bb, &gBB());
  EXPECT_EQ(ToHex(bb.bytes()), "0a 01 00 00");
  auto r = gOM().ReadFrom(bb);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ((*r.object)["value"].asInt(), -1);
  // Takes the test's types out of the process-wide registry again, so that tests run later in the
  // same process do not find them.
  resetTypeRegistry();
}

}  // namespace
}  // namespace lk
