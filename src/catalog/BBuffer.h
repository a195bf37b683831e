#pragma once
// BBuffer: the buffer of the older message form, which reads and writes field values one by
// one without result codes.
//
// Encodings of this form (no peer of today speaks it; they only need to read back what they
// write): Int32 as 4 bytes and Int64 as 8 bytes, little-endian two's complement; an object
// (a text or null) as the byte 0 for null, or the byte 1, the text's byte length as 4 bytes
// little-endian and the bytes. A read that runs past the end, or meets another tag, gives 0 or
// null, takes nothing and marks the buffer `failed()`; every read after that gives 0 or null
// too, so a damaged buffer can never be read as if it were whole.
//
// Its types live in a registry of their own (`Register`, `Find`), apart from the live
// catalogues, so loading the older form can never replace a live type.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lk {

class LegacyType;

class BBuffer {
 public:
  BBuffer() = default;
  explicit BBuffer(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  void WriteInt32(int32_t v);
  void WriteInt64(int64_t v);
  void WriteObject(const std::optional<std::string>& v);

  int32_t ReadInt32();
  int64_t ReadInt64();
  std::optional<std::string> ReadObject();

  bool failed() const { return failed_; }
  size_t GetLeft() const { return bytes_.size() - offset_; }
  std::span<const uint8_t> bytes() const { return bytes_; }

  // The older form's registry: type id -> type; a later registration replaces an earlier one.
  static void Register(const std::shared_ptr<const LegacyType>& type);
  static std::shared_ptr<const LegacyType> Find(int32_t typeId);
  static void ClearRegistry();

 private:
  bool take(size_t n, const uint8_t*& p);

  std::vector<uint8_t> bytes_;
  size_t offset_ = 0;
  bool failed_ = false;
};

}  // namespace lk
