#include "platform/net/WireData.h"

#include <bit>
#include <cstring>

namespace lk {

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

namespace {

uint64_t ZigZag(int64_t n, int width) {
  return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> (width - 1));
}

int64_t UnZigZag(uint64_t u) { return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1); }

}  // namespace

void WireData::WriteVarint(uint64_t v) {
  uint8_t tmp[10];
  size_t n = 0;
  while (v >= 0x80) {
    tmp[n++] = static_cast<uint8_t>(v) | 0x80;
    v >>= 7;
  }
  tmp[n++] = static_cast<uint8_t>(v);
  bytes_.insert(bytes_.end(), tmp, tmp + n);
}

// The zigzag of a 16-bit value is taken in 16 bits, so the result fits Wvu16's three bytes.
void WireData::Wvi16(int16_t v) { WriteVarint(ZigZag(v, 16) & 0xFFFF); }
void WireData::Wvi32(int32_t v) { WriteVarint(ZigZag(v, 32) & 0xFFFFFFFF); }
void WireData::Wvi64(int64_t v) { WriteVarint(ZigZag(v, 64)); }

void WireData::Wd(double v) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  uint8_t tmp[8];
  for (int i = 0; i < 8; ++i) tmp[i] = static_cast<uint8_t>(bits >> (8 * i));
  bytes_.insert(bytes_.end(), tmp, tmp + 8);
}

void WireData::Wstr(std::string_view v) {
  WriteVarint(static_cast<uint32_t>(v.size()));
  bytes_.insert(bytes_.end(), v.begin(), v.end());
}

void WireData::Wnvi32(std::optional<int32_t> v) {
  if (!v) {
    bytes_.push_back(0);
    return;
  }
  bytes_.push_back(1);
  Wvi32(*v);
}

WireRead<uint64_t> WireData::ReadVarint(int maxBytes, int bits) {
  uint64_t value = 0;
  size_t pos = offset_;
  for (int i = 0; i < maxBytes; ++i) {
    if (pos >= bytes_.size()) return {kWireEndOfData, 0};
    uint8_t b = bytes_[pos++];
    uint64_t group = b & 0x7F;
    int shift = 7 * i;
    // The last group may only fill the bits the type has left.
    if (shift + 7 > bits && (group >> (bits - shift)) != 0) return {kWireBadVarint, 0};
    value |= group << shift;
    if ((b & 0x80) == 0) {
      // A zero group after the first byte could have been left out: not the shortest form.
      if (i > 0 && group == 0) return {kWireBadVarint, 0};
      offset_ = pos;
      return {kWireOk, value};
    }
  }
  return {kWireBadVarint, 0};
}

WireRead<uint8_t> WireData::Ru8() {
  if (offset_ >= bytes_.size()) return {kWireEndOfData, 0};
  return {kWireOk, bytes_[offset_++]};
}

WireRead<uint16_t> WireData::Rvu16() {
  auto r = ReadVarint(3, 16);
  return {r.code, static_cast<uint16_t>(r.value)};
}

WireRead<uint32_t> WireData::Rvu32() {
  auto r = ReadVarint(5, 32);
  return {r.code, static_cast<uint32_t>(r.value)};
}

WireRead<uint64_t> WireData::Rvu64() { return ReadVarint(10, 64); }

WireRead<int16_t> WireData::Rvi16() {
  auto r = ReadVarint(3, 16);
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
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes_[offset_ + i]) << (8 * i);
  offset_ += 8;
  return {kWireOk, std::bit_cast<double>(bits)};
}

WireRead<bool> WireData::Rb() {
  if (offset_ >= bytes_.size()) return {kWireEndOfData, false};
  uint8_t b = bytes_[offset_];
  if (b > 1) return {kWireBadBoolean, false};
  ++offset_;
  return {kWireOk, b == 1};
}

WireRead<std::string> WireData::Rstr() {
  size_t start = offset_;
  auto len = Rvu32();
  if (!len.ok()) return {len.code, {}};
  if (len.value > GetLeft()) {
    offset_ = start;
    return {kWireStringTooLong, {}};
  }
  WireRead<std::string> r;
  r.value.assign(reinterpret_cast<const char*>(bytes_.data()) + offset_, len.value);
  offset_ += len.value;
  return r;
}

WireRead<std::optional<int32_t>> WireData::Rnvi32() {
  if (offset_ >= bytes_.size()) return {kWireEndOfData, std::nullopt};
  uint8_t tag = bytes_[offset_];
  if (tag > 1) return {kWireBadNullTag, std::nullopt};
  if (tag == 0) {
    ++offset_;
    return {kWireOk, std::nullopt};
  }
  size_t start = offset_++;
  auto v = Rvi32();
  if (!v.ok()) {
    offset_ = start;
    return {v.code, std::nullopt};
  }
  return {kWireOk, v.value};
}

bool WireData::SetOffset(size_t n) {
  if (n > bytes_.size()) return false;
  offset_ = n;
  return true;
}

std::shared_ptr<WireData> NewWireData() { return std::make_shared<WireData>(); }

}  // namespace lk
