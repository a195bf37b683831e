// The client's frames, byte for byte, and the decoder's answer to broken streams.
#include "platform/net/FrameCodec.h"

#include <gtest/gtest.h>

#include <random>

namespace lk::net {
namespace {

using Bytes = std::vector<uint8_t>;

// Pins the wire format of the frames and how the decoder deals with split and broken input. One
// table pairs frames with their exact bytes: it is the expected output of the encoder and, joined
// end to end, the input stream for the decoder. That stream goes through both ways of decoding,
// feed followed by next(), and next(in) on a caller's chunk. Broken frames must put the decoder
// into a failed state that it does not leave.
struct EncodeCase {
  const char* name;
  Frame frame;
  Bytes bytes;
};

Frame data(uint32_t service, int32_t serial, Bytes body) {
  Frame f;
  f.kind = FrameKind::Data;
  f.service = service;
  f.serial = serial;
  f.body = std::move(body);
  return f;
}
// Serial, token and body keep their defaults, and sameFrame compares them as well, so the decoder
// must leave unused fields at the same defaults.
Frame control(FrameKind k, uint32_t service) {
  Frame f;
  f.kind = k;
  f.service = service;
  return f;
}
Frame ping(FrameKind k, uint64_t token) {
  Frame f;
  f.kind = k;
  f.token = token;
  return f;
}

const std::vector<EncodeCase>& encodeCases() {
  // A frame starts with a 4-byte little-endian length that counts what follows it, then one kind
  // byte. Data frames add a 4-byte service and a 4-byte serial before the body: 1 + 4 + 4 + 3 = 12
  // gives the 0x0C of the first case, and serial -1 becomes four 0xFF bytes.
  static const std::vector<EncodeCase> cases = {
      {"request serial -1 to service 0",
       data(0, -1, {0xD8, 0x08, 0x00}),
       {0x0C, 0, 0, 0, 0x01, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xD8, 0x08, 0x00}},
      {"answer serial 1, empty body",
       data(0, 1, {}),
       {0x09, 0, 0, 0, 0x01, 0, 0, 0, 0, 0x01, 0, 0, 0}},
      {"push to service 7",
       data(7, 0, {0xAA}),
       {0x0A, 0, 0, 0, 0x01, 7, 0, 0, 0, 0, 0, 0, 0, 0xAA}},
      {"echo",
       data(kEchoServiceId, 0, {1, 2}),
       {0x0B, 0, 0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 2}},
      {"open service 0", control(FrameKind::Open, 0), {0x05, 0, 0, 0, 0x02, 0, 0, 0, 0}},
      {"close service 0x01020304",
       control(FrameKind::Close, 0x01020304),
       {0x05, 0, 0, 0, 0x03, 0x04, 0x03, 0x02, 0x01}},
      {"ping",
       ping(FrameKind::Ping, 0x0102030405060708ull),
       {0x09, 0, 0, 0, 0x04, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"pong", ping(FrameKind::Pong, 1), {0x09, 0, 0, 0, 0x05, 1, 0, 0, 0, 0, 0, 0, 0}},
  };
  return cases;
}

TEST(FrameCodec, EncodesEachKindExactly) {
  for (const auto& c : encodeCases()) EXPECT_EQ(encodeFrame(c.frame), c.bytes) << c.name;
}

bool sameFrame(const Frame& a, const Frame& b) {
  return a.kind == b.kind && a.service == b.service && a.serial == b.serial && a.token == b.token &&
         a.body == b.body;
}

TEST(FrameCodec, DecodesAStreamCutAnywhere) {
  Bytes stream;
  for (const auto& c : encodeCases()) stream.insert(stream.end(), c.bytes.begin(), c.bytes.end());
  // The fixed seed makes the cuts the same on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    FrameDecoder d;
    std::vector<Frame> got;
    size_t pos = 0;
    while (pos < stream.size()) {
      // Pieces are 1 to 9 bytes long, so a cut can fall inside the length field as well as inside
      // a body.
      size_t n = std::min<size_t>(stream.size() - pos, 1 + rng() % 9);
      d.feed(std::span<const uint8_t>(stream.data() + pos, n));
      pos += n;
      while (auto f = d.next()) got.push_back(std::move(*f));
    }
    ASSERT_FALSE(d.failed()) << d.error();
    ASSERT_EQ(got.size(), encodeCases().size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(sameFrame(got[i], encodeCases()[i].frame)) << encodeCases()[i].name;
    // The stream ends on a frame boundary, so no partial frame may be left over.
    EXPECT_FALSE(d.midFrame());
  }
}

// The same stream through the path the link uses: frames read straight from each chunk
// that came, the decoder keeping only what does not make a whole frame yet. Chunks of every
// size, from one byte to several frames at once.
TEST(FrameCodec, DecodesChunksInPlaceCutAnywhere) {
  Bytes stream;
  for (const auto& c : encodeCases()) stream.insert(stream.end(), c.bytes.begin(), c.bytes.end());
  std::mt19937 rng(11);
  for (int round = 0; round < 50; ++round) {
    FrameDecoder d;
    std::vector<Frame> got;
    size_t pos = 0;
    while (pos < stream.size()) {
      // The first 25 rounds use pieces of up to 9 bytes, the others up to 60. The stream is 102
      // bytes and its frames are 9 to 16 long, so a big piece can hold several.
      size_t n = std::min<size_t>(stream.size() - pos, 1 + rng() % (round < 25 ? 9 : 60));
      Bytes chunk(stream.begin() + long(pos), stream.begin() + long(pos + n));
      pos += n;
      // next(in) moves the start of this span past what it has used, which is why it must be empty
      // once no frame is left to give.
      std::span<const uint8_t> in(chunk);
      while (auto f = d.next(in)) got.push_back(std::move(*f));
      EXPECT_TRUE(in.empty()) << "what is not a whole frame is kept by the decoder";
      // Overwriting the chunk spoils any frame or kept remainder that still points into it, and
      // the comparison below would then fail.
      chunk.assign(chunk.size(), 0xEE);  // the chunk's bytes are gone after the call
    }
    ASSERT_FALSE(d.failed()) << d.error();
    ASSERT_EQ(got.size(), encodeCases().size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(sameFrame(got[i], encodeCases()[i].frame)) << encodeCases()[i].name;
    EXPECT_FALSE(d.midFrame());
  }
  // A broken frame in a chunk stops the decoder there, as in the other path.
  FrameDecoder d;
  Bytes chunk = encodeCases()[0].bytes;
  // A frame of length 0 follows the good one in the same chunk, so the first call succeeds and the
  // second fails.
  chunk.insert(chunk.end(), {0, 0, 0, 0, 1});
  std::span<const uint8_t> in(chunk);
  EXPECT_TRUE(d.next(in));
  EXPECT_FALSE(d.next(in));
  EXPECT_TRUE(d.failed());
}

struct BadCase {
  const char* name;
  Bytes bytes;
  const char* error;  // part of the decoder's words
};

TEST(FrameCodec, RefusesBrokenFramesForGood) {
  const std::vector<BadCase> cases = {
      {"length 0", {0, 0, 0, 0, 1}, "length 0"},
      {"length over the bound (refused before the body comes)",
       {0x01, 0x01, 0x10, 0x00},
       "over the bound"},
      {"unknown kind, refused before the rest", {0x20, 0, 0, 0, 0x09}, "unknown kind 9"},
      {"kind 0", {0x01, 0, 0, 0, 0x00}, "unknown kind 0"},
      {"data frame shorter than its header",
       {0x05, 0, 0, 0, 0x01, 0, 0, 0, 0},
       "shorter than its header"},
      {"data frame one byte shorter than its header",
       {0x08, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0},
       "shorter than its header"},
      {"open frame of the wrong size", {0x06, 0, 0, 0, 0x02, 0, 0, 0, 0, 0}, "service frame"},
      {"open frame one byte short", {0x04, 0, 0, 0, 0x02, 0, 0, 0}, "service frame"},
      {"ping frame of the wrong size", {0x05, 0, 0, 0, 0x04, 0, 0, 0, 0}, "ping frame"},
      {"ping frame one byte short", {0x08, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0}, "ping frame"},
      {"ping frame one byte long", {0x0A, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "ping frame"},
  };
  for (const auto& c : cases) {
    // The bound is 1048576, and the bytes 01 01 10 00 in the table read as 1048833, just over it.
    FrameDecoder d(1024 * 1024);
    d.feed(c.bytes);
    EXPECT_FALSE(d.next()) << c.name;
    // next() also gives nothing when it merely needs more bytes, so failed() is what tells a
    // refusal from waiting.
    ASSERT_TRUE(d.failed()) << c.name;
    EXPECT_NE(d.error().find(c.error), std::string::npos) << c.name << ": " << d.error();
    // Nothing after a broken frame is trusted, even a good frame.
    d.feed(encodeCases()[0].bytes);
    EXPECT_FALSE(d.next()) << c.name;
  }
}

TEST(FrameCodec, AcceptsExactlyTheBound) {
  const uint32_t bound = 64;
  // Header and body together come to exactly 64; the one byte pushed later makes 65, which must be
  // refused.
  Bytes body(bound - kDataHeaderLength, 0x5A);
  Bytes ok;
  appendDataFrame(ok, 3, -9, body);
  FrameDecoder d(bound);
  d.feed(ok);
  auto f = d.next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->body, body);

  body.push_back(0);
  Bytes over;
  appendDataFrame(over, 3, -9, body);
  FrameDecoder d2(bound);
  d2.feed(over);
  EXPECT_FALSE(d2.next());
  EXPECT_TRUE(d2.failed());
}

}  // namespace
}  // namespace lk::net
