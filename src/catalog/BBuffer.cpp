/*
 * Appends values to a byte vector and reads them back from a moving offset. Writes leave the
 * offset alone, so one buffer can be written and then read from its start. Fixed-size reads go
 * through `take`, while `ReadObject` checks its tag and length itself; both set the same lasting
 * failure flag.
 */
#include "catalog/BBuffer.h"

#include <map>

#include "catalog/LegacyType.h"

namespace lk {

namespace {

void PutLE(std::vector<uint8_t>& out, uint64_t v, int n) {
  // Lowest byte first: 0x0102 with n = 2 appends 02, then 01.
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

std::map<int32_t, std::shared_ptr<const LegacyType>>& registry() {
  static std::map<int32_t, std::shared_ptr<const LegacyType>> r;
  return r;
}

}  // namespace

void BBuffer::WriteInt32(int32_t v) { PutLE(bytes_, static_cast<uint32_t>(v), 4); }
void BBuffer::WriteInt64(int64_t v) { PutLE(bytes_, static_cast<uint64_t>(v), 8); }

void BBuffer::WriteObject(const std::optional<std::string>& v) {
  if (!v) {
    bytes_.push_back(0);
    return;
  }
  bytes_.push_back(1);
  PutLE(bytes_, static_cast<uint32_t>(v->size()), 4);
  bytes_.insert(bytes_.end(), v->begin(), v->end());
}

bool BBuffer::take(size_t n, const uint8_t*& p) {
  if (failed_ || GetLeft() < n) {
    failed_ = true;
    return false;
  }
  p = bytes_.data() + offset_;
  offset_ += n;
  return true;
}

int32_t BBuffer::ReadInt32() {
  const uint8_t* p = nullptr;
  if (!take(4, p)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(GetLE(p, 4)));
}

int64_t BBuffer::ReadInt64() {
  const uint8_t* p = nullptr;
  if (!take(8, p)) return 0;
  return static_cast<int64_t>(GetLE(p, 8));
}

std::optional<std::string> BBuffer::ReadObject() {
  if (failed_ || GetLeft() < 1) {
    failed_ = true;
    return std::nullopt;
  }
  const uint8_t tag = bytes_[offset_];
  if (tag == 0) {
    ++offset_;
    return std::nullopt;
  }
  // The tag and length take 5 bytes, and the text must fit in what is left after them: with 8
  // bytes left, a length of 3 passes and 4 fails. The test for fewer than 5 must come first, or
  // the unsigned subtraction would wrap.
  if (tag != 1 || GetLeft() < 5 || GetLE(bytes_.data() + offset_ + 1, 4) > GetLeft() - 5) {
    failed_ = true;
    return std::nullopt;
  }
  size_t len = GetLE(bytes_.data() + offset_ + 1, 4);
  std::string s(reinterpret_cast<const char*>(bytes_.data()) + offset_ + 5, len);
  offset_ += 5 + len;
  return s;
}

void BBuffer::Register(const std::shared_ptr<const LegacyType>& type) {
  registry()[type->typeId()] = type;
}

std::shared_ptr<const LegacyType> BBuffer::Find(int32_t typeId) {
  auto it = registry().find(typeId);
  return it == registry().end() ? nullptr : it->second;
}

void BBuffer::ClearRegistry() { registry().clear(); }

}  // namespace lk
