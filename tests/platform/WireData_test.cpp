// The data buffer: golden bytes of every write, every read's failure codes.
#include "platform/net/WireData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "support/Hex.h"

namespace lk {
namespace {

using test::FromHex;
using test::ToHex;

// Unwraps a read that is expected to succeed. A nonzero code is reported without ending the test,
// and the value is still returned, so the caller's own comparison runs as well.
template <class T>
T Take(WireRead<T> r) {
  EXPECT_EQ(r.code, 0);
  return r.value;
}

// One value with its exact encoding. The same buffer passes through write and then readBack, so
// both directions are checked against the same bytes.
struct Golden {
  const char* name;
  std::function<void(WireData&)> write;
  // Compared as text with the output of ToHex, so it must be lowercase pairs parted by single
  // spaces.
  const char* hex;
  // Must consume all that write produced, since the test then expects nothing left.
  std::function<void(WireData&)> readBack;  // reads one value and checks it
};

// Varints carry seven bits a byte, lowest first, with the top bit set while more follow: 300 is 2c
// plus 80, then 02. Signed values are zigzag mapped first, so -6 becomes 11, or 0b, and -65
// becomes 129, or 81 01. Doubles are eight little-endian bytes. String lengths count bytes, so two
// Chinese characters give 06. A nullable value starts with tag 00 for null or 01 before the value.
// NaN is checked with isnan because it never equals itself.
const Golden kGolden[] = {
    {"u8 0", [](WireData& d) { d.Wu8(0); }, "00",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu32()), 0u); }},
    {"u8 255", [](WireData& d) { d.Wu8(255); }, "ff",
     [](WireData& d) { EXPECT_EQ(Take(d.Ru8()), 255); }},
    {"vu16 0", [](WireData& d) { d.Wvu16(0); }, "00",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu16()), 0); }},
    {"vu16 127", [](WireData& d) { d.Wvu16(127); }, "7f",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu16()), 127); }},
    {"vu16 128", [](WireData& d) { d.Wvu16(128); }, "80 01",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu16()), 128); }},
    {"vu16 1112", [](WireData& d) { d.Wvu16(1112); }, "d8 08",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu16()), 1112); }},
    {"vu16 16384", [](WireData& d) { d.Wvu16(16384); }, "80 80 01",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu16()), 16384); }},
    {"vu16 max", [](WireData& d) { d.Wvu16(65535); }, "ff ff 03",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu16()), 65535); }},
    {"vu32 0", [](WireData& d) { d.Wvu32(0); }, "00",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu32()), 0u); }},
    {"vu32 300", [](WireData& d) { d.Wvu32(300); }, "ac 02",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu32()), 300u); }},
    {"vu32 max", [](WireData& d) { d.Wvu32(0xFFFFFFFFu); }, "ff ff ff ff 0f",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu32()), 0xFFFFFFFFu); }},
    {"vu64 0", [](WireData& d) { d.Wvu64(0); }, "00",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu64()), 0u); }},
    {"vu64 max", [](WireData& d) { d.Wvu64(std::numeric_limits<uint64_t>::max()); },
     "ff ff ff ff ff ff ff ff ff 01",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvu64()), std::numeric_limits<uint64_t>::max()); }},
    {"vi16 0", [](WireData& d) { d.Wvi16(0); }, "00",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi16()), 0); }},
    {"vi16 -1", [](WireData& d) { d.Wvi16(-1); }, "01",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi16()), -1); }},
    {"vi16 1", [](WireData& d) { d.Wvi16(1); }, "02",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi16()), 1); }},
    {"vi16 max", [](WireData& d) { d.Wvi16(32767); }, "fe ff 03",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi16()), 32767); }},
    {"vi16 min", [](WireData& d) { d.Wvi16(-32768); }, "ff ff 03",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi16()), -32768); }},
    {"vi32 -6", [](WireData& d) { d.Wvi32(-6); }, "0b",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi32()), -6); }},
    {"vi32 -65", [](WireData& d) { d.Wvi32(-65); }, "81 01",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi32()), -65); }},
    {"vi32 max", [](WireData& d) { d.Wvi32(std::numeric_limits<int32_t>::max()); },
     "fe ff ff ff 0f",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi32()), std::numeric_limits<int32_t>::max()); }},
    {"vi32 min", [](WireData& d) { d.Wvi32(std::numeric_limits<int32_t>::min()); },
     "ff ff ff ff 0f",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi32()), std::numeric_limits<int32_t>::min()); }},
    {"vi64 -6", [](WireData& d) { d.Wvi64(-6); }, "0b",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi64()), -6); }},
    {"vi64 max", [](WireData& d) { d.Wvi64(std::numeric_limits<int64_t>::max()); },
     "fe ff ff ff ff ff ff ff ff 01",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi64()), std::numeric_limits<int64_t>::max()); }},
    {"vi64 min", [](WireData& d) { d.Wvi64(std::numeric_limits<int64_t>::min()); },
     "ff ff ff ff ff ff ff ff ff 01",
     [](WireData& d) { EXPECT_EQ(Take(d.Rvi64()), std::numeric_limits<int64_t>::min()); }},
    {"d 0", [](WireData& d) { d.Wd(0.0); }, "00 00 00 00 00 00 00 00",
     [](WireData& d) { EXPECT_EQ(Take(d.Rd()), 0.0); }},
    {"d 1", [](WireData& d) { d.Wd(1.0); }, "00 00 00 00 00 00 f0 3f",
     [](WireData& d) { EXPECT_EQ(Take(d.Rd()), 1.0); }},
    {"d -2.5", [](WireData& d) { d.Wd(-2.5); }, "00 00 00 00 00 00 04 c0",
     [](WireData& d) { EXPECT_EQ(Take(d.Rd()), -2.5); }},
    {"d nan", [](WireData& d) { d.Wd(std::numeric_limits<double>::quiet_NaN()); },
     "00 00 00 00 00 00 f8 7f", [](WireData& d) { EXPECT_TRUE(std::isnan(Take(d.Rd()))); }},
    {"str empty", [](WireData& d) { d.Wstr(""); }, "00",
     [](WireData& d) { EXPECT_EQ(Take(d.Rstr()), ""); }},
    {"str ascii", [](WireData& d) { d.Wstr("abc"); }, "03 61 62 63",
     [](WireData& d) { EXPECT_EQ(Take(d.Rstr()), "abc"); }},
    {"str utf8", [](WireData& d) { d.Wstr("\xe4\xb8\xad\xe6\x96\x87"); }, "06 e4 b8 ad e6 96 87",
     [](WireData& d) { EXPECT_EQ(Take(d.Rstr()), "\xe4\xb8\xad\xe6\x96\x87"); }},
    {"str nul inside", [](WireData& d) { d.Wstr(std::string("a\0b", 3)); }, "03 61 00 62",
     [](WireData& d) { EXPECT_EQ(Take(d.Rstr()), std::string("a\0b", 3)); }},
    {"b true", [](WireData& d) { d.Wb(true); }, "01",
     [](WireData& d) { EXPECT_TRUE(Take(d.Rb())); }},
    {"b false", [](WireData& d) { d.Wb(false); }, "00",
     [](WireData& d) { EXPECT_FALSE(Take(d.Rb())); }},
    {"nvi32 null", [](WireData& d) { d.Wnvi32(std::nullopt); }, "00",
     [](WireData& d) { EXPECT_EQ(Take(d.Rnvi32()), std::nullopt); }},
    {"nvi32 0", [](WireData& d) { d.Wnvi32(0); }, "01 00",
     [](WireData& d) { EXPECT_EQ(Take(d.Rnvi32()), 0); }},
    {"nvi32 -6", [](WireData& d) { d.Wnvi32(-6); }, "01 0b",
     [](WireData& d) { EXPECT_EQ(Take(d.Rnvi32()), -6); }},
};

// Each row gets a fresh buffer, so no row depends on bytes or a position left by another.
TEST(WireData, EveryWriteHasItsGoldenBytesAndReadsBack) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.name);
    WireData d;
    g.write(d);
    EXPECT_EQ(ToHex(d.bytes()), g.hex);
    // No rewind is needed: writing does not move the read position, which is still at the start.
    g.readBack(d);
    // Catches a read that returns the right value but stops short of the end of its encoding.
    EXPECT_EQ(d.GetLeft(), 0u);
  }
}

// The short strings in the table have one-byte lengths. Here 200 does not fit in seven bits: its
// low bits 48 plus 80 give c8, then 01 follows, and 78 is the first x.
TEST(WireData, LongStringLengthIsAMultiByteVarint) {
  WireData d;
  d.Wstr(std::string(200, 'x'));
  EXPECT_EQ(ToHex(d.bytes().subspan(0, 3)), "c8 01 78");
  EXPECT_EQ(Take(d.Rstr()), std::string(200, 'x'));
}

// Input that one read must refuse, with the exact code expected.
struct BadRead {
  const char* name;
  // The whole content of the buffer; an empty string stands for no bytes at all.
  const char* hex;
  // Returns just the code, so reads with different value types fit one signature.
  std::function<int(WireData&)> read;
  int code;
};

// Varints fail in two ways. Input that stops while the top bit promises more is the end of the
// data. A value too wide, too many bytes or a longer form than needed is a bad varint: ff ff 04 is
// 16383 + 4 * 16384 = 81919, above 65535, and 80 00 spells zero in two bytes. Signed reads keep
// the same width limits. A string whose length was read but exceeds the bytes left has its own
// code, whereas a cut-off length is again the end of the data.
const BadRead kBad[] = {
    {"vu16 empty", "", [](WireData& d) { return d.Rvu16().code; }, kWireEndOfData},
    {"vu16 truncated", "80", [](WireData& d) { return d.Rvu16().code; }, kWireEndOfData},
    {"vu16 wider than 16 bits", "ff ff 04", [](WireData& d) { return d.Rvu16().code; },
     kWireBadVarint},
    {"vu16 four bytes", "80 80 80 01", [](WireData& d) { return d.Rvu16().code; }, kWireBadVarint},
    {"vu16 not shortest", "80 00", [](WireData& d) { return d.Rvu16().code; }, kWireBadVarint},
    {"vu32 wider than 32 bits", "ff ff ff ff 10", [](WireData& d) { return d.Rvu32().code; },
     kWireBadVarint},
    {"vu32 six bytes", "ff ff ff ff ff 01", [](WireData& d) { return d.Rvu32().code; },
     kWireBadVarint},
    {"vu32 zero not shortest", "80 80 00", [](WireData& d) { return d.Rvu32().code; },
     kWireBadVarint},
    {"vu64 wider than 64 bits", "ff ff ff ff ff ff ff ff ff 02",
     [](WireData& d) { return d.Rvu64().code; }, kWireBadVarint},
    {"vu64 eleven bytes", "ff ff ff ff ff ff ff ff ff ff 01",
     [](WireData& d) { return d.Rvu64().code; }, kWireBadVarint},
    {"vi16 wider", "ff ff 07", [](WireData& d) { return d.Rvi16().code; }, kWireBadVarint},
    {"vi32 wider", "ff ff ff ff 1f", [](WireData& d) { return d.Rvi32().code; }, kWireBadVarint},
    {"vi64 truncated", "ff ff", [](WireData& d) { return d.Rvi64().code; }, kWireEndOfData},
    {"d short", "00 00 00", [](WireData& d) { return d.Rd().code; }, kWireEndOfData},
    {"d one byte short", "00 00 00 00 00 00 00", [](WireData& d) { return d.Rd().code; },
     kWireEndOfData},
    {"b 2", "02", [](WireData& d) { return d.Rb().code; }, kWireBadBoolean},
    {"b ff", "ff", [](WireData& d) { return d.Rb().code; }, kWireBadBoolean},
    {"b empty", "", [](WireData& d) { return d.Rb().code; }, kWireEndOfData},
    {"str longer than left", "05 61 62", [](WireData& d) { return d.Rstr().code; },
     kWireStringTooLong},
    {"str one byte longer than left", "03 61 62", [](WireData& d) { return d.Rstr().code; },
     kWireStringTooLong},
    {"str huge length", "ff ff ff ff 0f", [](WireData& d) { return d.Rstr().code; },
     kWireStringTooLong},
    {"str truncated length", "80", [](WireData& d) { return d.Rstr().code; }, kWireEndOfData},
    {"nvi32 tag 2", "02 00", [](WireData& d) { return d.Rnvi32().code; }, kWireBadNullTag},
    {"nvi32 tag without value", "01", [](WireData& d) { return d.Rnvi32().code; }, kWireEndOfData},
    {"nvi32 empty", "", [](WireData& d) { return d.Rnvi32().code; }, kWireEndOfData},
    {"u8 empty", "", [](WireData& d) { return d.Ru8().code; }, kWireEndOfData},
};

// Several rows fail only after some bytes were looked at. In "nvi32 tag without value" the tag 01
// is valid and the value is missing, yet the tag must count as unread afterwards, so a caller can
// retry or report from where the read began.
TEST(WireData, FailedReadsGiveTheirCodeAndLeaveThePositionAlone) {
  for (const BadRead& b : kBad) {
    SCOPED_TRACE(b.name);
    // A span does not own its bytes, so they are kept in a local declared before the buffer, which
    // therefore outlives it.
    auto bytes = FromHex(b.hex);
    WireData d{std::span<const uint8_t>(bytes)};
    EXPECT_EQ(b.read(d), b.code);
    // All bytes still being left means the position is back at the start.
    EXPECT_EQ(d.GetLeft(), bytes.size());
  }
}

// Every code has to lie from 1 to 55 and have a name. Zero is excluded because a successful read
// returns it, as Take relies on. A new code belongs in this list too, or neither rule is checked
// for it.
TEST(WireData, CodesAreDistinctFromTheSerialisersAndNamed) {
  for (int code :
       {kWireEndOfData, kWireBadVarint, kWireBadBoolean, kWireStringTooLong, kWireBadNullTag}) {
    EXPECT_GT(code, 0);
    EXPECT_LT(code, 56);
    EXPECT_FALSE(WireCodeName(code).empty());
  }
}

TEST(WireData, OffsetLeftAndClear) {
  WireData d;
  d.Wvu32(300);
  d.Wstr("hi");
  // Two bytes for 300, then one length byte and two letters, make five; reading the number leaves
  // the three of the string.
  EXPECT_EQ(d.GetLeft(), 5u);
  EXPECT_EQ(Take(d.Rvu32()), 300u);
  EXPECT_EQ(d.GetLeft(), 3u);
  // Moving back makes the same bytes readable again, since reading does not remove them.
  EXPECT_TRUE(d.SetOffset(0));
  EXPECT_EQ(Take(d.Rvu32()), 300u);
  // An offset beyond the size of 5 is refused and the position stays at 2, where the last read
  // ended.
  EXPECT_FALSE(d.SetOffset(6));
  EXPECT_EQ(d.GetOffset(), 2u);
  // The offset equal to the size is allowed. It means nothing is left, so the next read reports
  // the end of the data.
  EXPECT_TRUE(d.SetOffset(5));
  EXPECT_EQ(d.Rb().code, kWireEndOfData);
  // Clearing must reset the read position along with the bytes. Were it still 5, the single byte
  // written afterwards would lie before it and could not be read back.
  d.Clear();
  EXPECT_EQ(d.size(), 0u);
  EXPECT_EQ(d.GetLeft(), 0u);
  d.Wu8(7);
  EXPECT_EQ(Take(d.Ru8()), 7);
}

}  // namespace
}  // namespace lk
