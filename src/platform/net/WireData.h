#pragma once
// The data buffer of the wire: typed writes appended at the end, typed reads from a read
// position.
//
// Encodings (every peer, the dev server and msgtool use exactly these):
// - `Wu8`: one byte.
// - `Wvu16`, `Wvu32`, `Wvu64`: unsigned LEB128 (7 bits a byte, low group first, high bit on
//   every byte but the last), at most 3, 5 and 10 bytes. 0 is the single byte 0.
// - `Wvi16`, `Wvi32`, `Wvi64`: zigzag (`(n << 1) ^ (n >> (width - 1))`), then the unsigned form
//   of the same width. -6 is the byte 0x0B.
// - `Wd`: IEEE 754 binary64, little-endian. `Wb`: one byte, 0 or 1.
// - `Wstr`: the byte length as `Wvu32`, then the bytes (UTF-8; not checked).
// - `Wnvi32`: the byte 0 for null, or the byte 1 followed by the `Wvi32` form.
//
// Every read returns a code and the value: 0 is success, anything else is one of the
// `WireCode` values below and leaves the read position where it was. Reads accept only the
// shortest encoding of each value, so anything that reads back writes back to the same bytes.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lk {

// Read codes of the buffer. They are small positive numbers, apart from the serialiser's own
// codes (56, 60, 87, 91, 102, 110 and -1), so a logged code tells where a read failed.
enum WireCode : int {
  kWireOk = 0,
  kWireEndOfData = 1,      // fewer bytes left than the value needs
  kWireBadVarint = 2,      // varint longer than its width allows, not the shortest form, or
                           // a value wider than its type
  kWireBadBoolean = 3,     // boolean byte other than 0 or 1
  kWireStringTooLong = 4,  // string length larger than the bytes left
  kWireBadNullTag = 5,     // nullable tag other than 0 or 1
};

// Text naming a read code of the buffer ("end of data"), or "" for any other code.
std::string_view WireCodeName(int code);

template <class T>
struct [[nodiscard]] WireRead {
  int code = kWireOk;
  T value{};
  bool ok() const { return code == kWireOk; }
};

class WireData {
 public:
  WireData() = default;
  explicit WireData(std::string_view bytes) { Append(bytes); }
  explicit WireData(std::span<const uint8_t> bytes) { Append(bytes); }
  // Takes the bytes over without copying them (a received package body).
  explicit WireData(std::vector<uint8_t>&& bytes) : buf_(std::move(bytes)), size_(buf_.size()) {}

  // The encoders behind the writes, for a writer that batches values in a buffer of its own:
  // a varint needs up to 10 bytes, a double 8; they give the number of bytes written.
  static size_t EncodeVarint(uint8_t* p, uint64_t v) {
    size_t n = 0;
    while (v >= 0x80) {
      p[n++] = static_cast<uint8_t>(v) | 0x80;
      v >>= 7;
    }
    p[n++] = static_cast<uint8_t>(v);
    return n;
  }
  static uint64_t ZigZag(int64_t n, int width) {
    return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> (width - 1));
  }
  static int64_t UnZigZag(uint64_t u) {
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
  }
  static size_t EncodeDouble(uint8_t* p, double v) {
    uint64_t bits = std::bit_cast<uint64_t>(v);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &bits, 8);
    } else {
      for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    return 8;
  }

  // The decoder behind the varint reads, for a reader that keeps its own position: reads an
  // unsigned varint of at most `maxBytes` bytes whose value fits in `bits` bits, in its
  // shortest form, from `p` (before `end`); every width here has at least 14 bits and 2
  // bytes. On success it moves `p` past it and gives 0; on
  // failure it gives the read code and leaves `p` alone.
  static int DecodeVarint(const uint8_t*& p, const uint8_t* end, int maxBytes, int bits,
                          uint64_t& value) {
    // Most values on the wire are small: one byte, valid for every width; two bytes hold 14
    // bits, which every width has room for.
    if (end - p >= 2) {
      if (p[0] < 0x80) {
        value = *p++;
        return kWireOk;
      }
      if (p[1] < 0x80 && p[1] != 0) {
        value = (p[0] & 0x7Fu) | (static_cast<uint64_t>(p[1]) << 7);
        p += 2;
        return kWireOk;
      }
    }
    return DecodeVarintSlow(p, end, maxBytes, bits, value);
  }

  // Direct reading, for a reader that keeps its own position: the bytes from the read
  // position to the end, and `ReadEnd(p)` to move the read position to p.
  const uint8_t* ReadBegin() const { return buf_.data() + offset_; }
  const uint8_t* DataEnd() const { return buf_.data() + size_; }
  void ReadEnd(const uint8_t* p) { offset_ = static_cast<size_t>(p - buf_.data()); }

  // Direct appending, for a writer that encodes many values in a row: `WriteBegin(n)` makes
  // room for n more bytes and returns where they go; `WriteEnd(p)` ends the bytes written at
  // p (at most n past the start). Nothing else may touch the buffer in between.
  uint8_t* WriteBegin(size_t n) {
    if (buf_.size() - size_ < n) buf_.resize(std::max(buf_.size() * 2, size_ + n + 64));
    return buf_.data() + size_;
  }
  void WriteEnd(const uint8_t* end) { size_ = static_cast<size_t>(end - buf_.data()); }
  // Bytes that may be written at the end before the buffer must grow (at least the n of
  // the last `WriteBegin(n)`).
  size_t WriteRoom() const { return buf_.size() - size_; }

  // Writes, appended at the end.
  void Wu8(uint8_t v) { *grow(1) = v; }
  void Wvu16(uint16_t v) { WriteVarint(v); }
  void Wvu32(uint32_t v) { WriteVarint(v); }
  void Wvu64(uint64_t v) { WriteVarint(v); }
  // The zigzag of a narrow value is taken in its own width, so it fits that width's varint.
  void Wvi16(int16_t v) { WriteVarint(ZigZag(v, 16) & 0xFFFF); }
  void Wvi32(int32_t v) { WriteVarint(ZigZag(v, 32) & 0xFFFFFFFF); }
  void Wvi64(int64_t v) { WriteVarint(ZigZag(v, 64)); }
  void Wd(double v) { EncodeDouble(grow(8), v); }
  void Wb(bool v) { *grow(1) = v ? 1 : 0; }
  void Wstr(std::string_view v) {
    WriteVarint(static_cast<uint32_t>(v.size()));
    put(reinterpret_cast<const uint8_t*>(v.data()), v.size());
  }
  void Wnvi32(std::optional<int32_t> v) {
    *grow(1) = v ? 1 : 0;
    if (v) Wvi32(*v);
  }

  // Reads, from the read position.
  WireRead<uint8_t> Ru8();
  WireRead<uint16_t> Rvu16();
  WireRead<uint32_t> Rvu32();
  WireRead<uint64_t> Rvu64();
  WireRead<int16_t> Rvi16();
  WireRead<int32_t> Rvi32();
  WireRead<int64_t> Rvi64();
  WireRead<double> Rd();
  WireRead<bool> Rb();
  WireRead<std::string> Rstr();
  WireRead<std::optional<int32_t>> Rnvi32();

  // Bytes not yet read.
  size_t GetLeft() const { return size_ - offset_; }
  // Sets the read position; a position past the end is refused (false) and changes nothing.
  bool SetOffset(size_t n);
  size_t GetOffset() const { return offset_; }
  // Empties the buffer and rewinds the read position.
  void Clear() {
    size_ = 0;
    offset_ = 0;
  }
  // Appends raw bytes (a received package body).
  void Append(std::span<const uint8_t> bytes) { put(bytes.data(), bytes.size()); }
  void Append(std::string_view bytes) {
    put(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // Every byte written, from the start (the read position does not matter).
  std::span<const uint8_t> bytes() const { return {buf_.data(), size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(buf_.data()), size_}; }
  size_t size() const { return size_; }
  void reserve(size_t n) {
    if (buf_.size() < n) buf_.resize(n);
  }

 private:
  // Room for `n` more bytes at the end; the caller fills them all.
  uint8_t* grow(size_t n) {
    if (buf_.size() - size_ < n) buf_.resize(std::max(buf_.size() * 2, size_ + n + 64));
    uint8_t* p = buf_.data() + size_;
    size_ += n;
    return p;
  }
  void put(const uint8_t* p, size_t n) {
    if (n) std::memcpy(grow(n), p, n);
  }
  void WriteVarint(uint64_t v) {
    uint8_t* p = grow(10);
    size_ -= 10 - EncodeVarint(p, v);  // grow() counted the longest form
  }
  static int DecodeVarintSlow(const uint8_t*& p, const uint8_t* end, int maxBytes, int bits,
                              uint64_t& value);
  // Reads an unsigned varint of at most `maxBytes` bytes whose value fits in `bits` bits.
  WireRead<uint64_t> ReadVarint(int maxBytes, int bits) {
    const uint8_t* p = buf_.data() + offset_;
    WireRead<uint64_t> r;
    r.code = DecodeVarint(p, buf_.data() + size_, maxBytes, bits, r.value);
    if (r.code == kWireOk) offset_ = static_cast<size_t>(p - buf_.data());
    return r;
  }

  // The buffer grows ahead of the bytes written, so a write is a bounds check and a store.
  std::vector<uint8_t> buf_;
  size_t size_ = 0;
  size_t offset_ = 0;
};

std::shared_ptr<WireData> NewWireData();

}  // namespace lk
