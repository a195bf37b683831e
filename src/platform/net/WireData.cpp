/*
 * Decodes typed values at the read position, giving a code beside each value. The position moves
 * for good only once the whole value has been accepted; reads made of two parts put it back when
 * the second fails. The header decodes short varints itself and leaves the rest to the slow
 * decoder here.
 */
#include "platform/net/WireData.h"

#include <bit>
#include <cstring>

namespace lk {

// Doubles are handled for these two byte orders only, so a mixed-endian host fails to build.
static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

std::string_view WireCodeName(int code) {
  switch (code) {
    case kWireOk:
      return "ok";
    case kWireEndOfData:
      return "end of data";
    case kWireBadVarint:
      return "bad varint";
    case kWireBadBoolean:
      return "bad boolean";
    case kWireStringTooLong:
      return "string longer than the bytes left";
    case kWireBadNullTag:
      return "bad nullable tag";
    default:
      return "";
  }
}

// Works on a copy of p, so a failure leaves the caller's pointer alone. For 300 the bytes are 0xAC
// 0x02: groups 44 and 2, and 44 + (2 << 7) = 300.
int WireData::DecodeVarintSlow(const uint8_t*& p, const uint8_t* end, int maxBytes, int bits,
                               uint64_t& value) {
  uint64_t v = 0;
  const uint8_t* q = p;
  for (int i = 0; i < maxBytes; ++i) {
    if (q >= end) return kWireEndOfData;
    uint8_t b = *q++;
    uint64_t group = b & 0x7F;
    // With 16 bits the third group has shift 14 and two bits left, so a group of 4 or more is
    // refused.
    int shift = 7 * i;
    // The last group may only fill the bits the type has left.
    if (shift + 7 > bits && (group >> (bits - shift)) != 0) return kWireBadVarint;
    v |= group << shift;
    if ((b & 0x80) == 0) {
      // A zero group after the first byte could have been left out: not the shortest form.
      if (i > 0 && group == 0) return kWireBadVarint;
      p = q;
      value = v;
      return kWireOk;
    }
  }
  // The last byte allowed still announced another.
  return kWireBadVarint;
}

WireRead<uint8_t> WireData::Ru8() {
  if (offset_ >= size_) return {kWireEndOfData, 0};
  return {kWireOk, buf_[offset_++]};
}

WireRead<uint16_t> WireData::Rvu16() {
  auto r = ReadVarint(3, 16);
  // The decoder has bounded the value to 16 bits, so the cast loses nothing; on failure the value
  // is 0.
  return {r.code, static_cast<uint16_t>(r.value)};
}

WireRead<uint32_t> WireData::Rvu32() {
  auto r = ReadVarint(5, 32);
  return {r.code, static_cast<uint32_t>(r.value)};
}

WireRead<uint64_t> WireData::Rvu64() { return ReadVarint(10, 64); }

WireRead<int16_t> WireData::Rvi16() {
  auto r = ReadVarint(3, 16);
  // The largest input, 65535, gives -32768, so the result fits.
  return {r.code, static_cast<int16_t>(UnZigZag(r.value))};
}

WireRead<int32_t> WireData::Rvi32() {
  auto r = ReadVarint(5, 32);
  return {r.code, static_cast<int32_t>(UnZigZag(r.value))};
}

WireRead<int64_t> WireData::Rvi64() {
  auto r = ReadVarint(10, 64);
  return {r.code, UnZigZag(r.value)};
}

WireRead<double> WireData::Rd() {
  if (GetLeft() < 8) return {kWireEndOfData, 0};
  uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, buf_.data() + offset_, 8);
  } else {
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(buf_[offset_ + i]) << (8 * i);
  }
  offset_ += 8;
  return {kWireOk, std::bit_cast<double>(bits)};
}

WireRead<bool> WireData::Rb() {
  if (offset_ >= size_) return {kWireEndOfData, false};
  uint8_t b = buf_[offset_];
  // Checked before the position moves, so a refused byte stays unread.
  if (b > 1) return {kWireBadBoolean, false};
  ++offset_;
  return {kWireOk, b == 1};
}

WireRead<std::string> WireData::Rstr() {
  size_t start = offset_;
  auto len = Rvu32();
  if (!len.ok()) return {len.code, {}};
  // Compared before the copy, so a false length allocates nothing. The length is already consumed,
  // hence the step back.
  if (len.value > GetLeft()) {
    offset_ = start;
    return {kWireStringTooLong, {}};
  }
  WireRead<std::string> r;
  r.value.assign(reinterpret_cast<const char*>(buf_.data()) + offset_, len.value);
  offset_ += len.value;
  return r;
}

WireRead<std::optional<int32_t>> WireData::Rnvi32() {
  if (offset_ >= size_) return {kWireEndOfData, std::nullopt};
  uint8_t tag = buf_[offset_];
  if (tag > 1) return {kWireBadNullTag, std::nullopt};
  if (tag == 0) {
    ++offset_;
    return {kWireOk, std::nullopt};
  }
  // Remembers the tag's place, so a bad number gives back the tag too. The bytes 0x01 0x0B read as
  // -6.
  size_t start = offset_++;
  auto v = Rvi32();
  if (!v.ok()) {
    offset_ = start;
    return {v.code, std::nullopt};
  }
  return {kWireOk, v.value};
}

bool WireData::SetOffset(size_t n) {
  // The end itself is allowed and leaves nothing to read.
  if (n > size_) return false;
  offset_ = n;
  return true;
}

std::shared_ptr<WireData> NewWireData() { return std::make_shared<WireData>(); }

}  // namespace lk
