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
#include <cstddef>
#include <cstdint>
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
  explicit WireData(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
  explicit WireData(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  // Writes, appended at the end.
  void Wu8(uint8_t v) { bytes_.push_back(v); }
  void Wvu16(uint16_t v) { WriteVarint(v); }
  void Wvu32(uint32_t v) { WriteVarint(v); }
  void Wvu64(uint64_t v) { WriteVarint(v); }
  void Wvi16(int16_t v);
  void Wvi32(int32_t v);
  void Wvi64(int64_t v);
  void Wd(double v);
  void Wb(bool v) { bytes_.push_back(v ? 1 : 0); }
  void Wstr(std::string_view v);
  void Wnvi32(std::optional<int32_t> v);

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
  size_t GetLeft() const { return bytes_.size() - offset_; }
  // Sets the read position; a position past the end is refused (false) and changes nothing.
  bool SetOffset(size_t n);
  size_t GetOffset() const { return offset_; }
  // Empties the buffer and rewinds the read position.
  void Clear() {
    bytes_.clear();
    offset_ = 0;
  }
  // Appends raw bytes (a received package body).
  void Append(std::span<const uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void Append(std::string_view bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

  // Every byte written, from the start (the read position does not matter).
  std::span<const uint8_t> bytes() const { return bytes_; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  size_t size() const { return bytes_.size(); }
  void reserve(size_t n) { bytes_.reserve(n); }

 private:
  void WriteVarint(uint64_t v);
  // Reads an unsigned varint of at most `maxBytes` bytes whose value fits in `bits` bits.
  WireRead<uint64_t> ReadVarint(int maxBytes, int bits);

  std::vector<uint8_t> bytes_;
  size_t offset_ = 0;
};

std::shared_ptr<WireData> NewWireData();

}  // namespace lk
