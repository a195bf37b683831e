/*
 * Encodes frames into little-endian bytes and decodes them from a stream cut at arbitrary points.
 * `FrameDecoder` keeps unread bytes in `buf_` from `pos_` on; `feed` adds to the end, and both
 * `next` overloads leave the format checks to `parse`, which reports how many bytes a frame took.
 * When `parse` gives nothing, `error_` tells the cases apart: empty means wait for more bytes, set
 * means that later calls give nothing either.
 */
#include "platform/net/FrameCodec.h"

#include <cstring>

namespace lk::net {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t getU64(const uint8_t* p) {
  return static_cast<uint64_t>(getU32(p)) | static_cast<uint64_t>(getU32(p + 4)) << 32;
}

}  // namespace

void encodeDataHead(uint8_t (&out)[kDataFrameHead], uint32_t service, int32_t serial,
                    size_t bodySize) {
  const auto put = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // A 3-byte body gives 9 + 3 = 12 here and 16 bytes on the wire. The size is not compared with
  // the decoder's bound; the default one admits bodies up to 4194304 - 9 = 4194295 bytes.
  put(0, static_cast<uint32_t>(kDataHeaderLength + bodySize));
  out[4] = static_cast<uint8_t>(FrameKind::Data);
  put(5, service);
  put(9, static_cast<uint32_t>(serial));
}

void appendDataFrame(std::vector<uint8_t>& out, uint32_t service, int32_t serial,
                     std::span<const uint8_t> body) {
  uint8_t head[kDataFrameHead];
  encodeDataHead(head, service, serial, body.size());
  out.reserve(out.size() + sizeof head + body.size());
  out.insert(out.end(), head, head + sizeof head);
  out.insert(out.end(), body.begin(), body.end());
}

void appendServiceFrame(std::vector<uint8_t>& out, FrameKind kind, uint32_t service) {
  putU32(out, 5);
  out.push_back(static_cast<uint8_t>(kind));
  putU32(out, service);
}

void appendPingFrame(std::vector<uint8_t>& out, FrameKind kind, uint64_t token) {
  putU32(out, 9);
  out.push_back(static_cast<uint8_t>(kind));
  putU64(out, token);
}

std::vector<uint8_t> encodeFrame(const Frame& f) {
  std::vector<uint8_t> out;
  switch (f.kind) {
    case FrameKind::Data:
      appendDataFrame(out, f.service, f.serial, f.body);
      break;
    case FrameKind::Open:
    case FrameKind::Close:
      appendServiceFrame(out, f.kind, f.service);
      break;
    case FrameKind::Ping:
    case FrameKind::Pong:
      appendPingFrame(out, f.kind, f.token);
      break;
  }
  return out;
}

void FrameDecoder::feed(std::span<const uint8_t> bytes) {
  if (failed() || bytes.empty()) return;
  // Compact before growing, so a long-lived connection does not keep consumed bytes.
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > 64 * 1024 && pos_ * 2 > buf_.size()) {
    // Erasing moves the unread tail, so it waits until more than half the buffer is consumed: with
    // 70000 of 100000 bytes read, 30000 move; with 70000 of 200000, none do.
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> FrameDecoder::next() {
  if (failed()) return std::nullopt;
  size_t used = 0;
  auto f = parse(buf_.data() + pos_, buf_.size() - pos_, used);
  pos_ += used;
  return f;
}

std::optional<Frame> FrameDecoder::next(std::span<const uint8_t>& in) {
  if (failed()) return std::nullopt;
  if (buffered() == 0 && !in.empty()) {
    size_t used = 0;
    auto f = parse(in.data(), in.size(), used);
    in = in.subspan(used);
    if (f || failed()) return f;
  }
  // With 10 bytes of a 16-byte frame in `in`, they move to `buf_` and this call gives nothing; the
  // next call adds the other 6 and returns the frame. Further whole frames fed along stay in
  // `buf_`, so callers go on until nothing comes back, even with `in` empty.
  feed(in);
  in = {};
  return next();
}

std::optional<Frame> FrameDecoder::parse(const uint8_t* p, size_t avail, size_t& used) {
  used = 0;
  if (avail < 4) return std::nullopt;
  const uint32_t len = getU32(p);
  // The length is checked before waiting for the rest, so a hostile length costs nothing.
  if (len == 0) {
    error_ = "frame with length 0";
    return std::nullopt;
  }
  if (len > maxFrameLength_) {
    error_ = "frame of " + std::to_string(len) + " bytes over the bound of " +
             std::to_string(maxFrameLength_);
    return std::nullopt;
  }
  if (avail < 4 + static_cast<size_t>(len) && avail >= 5) {
    // The kind byte is already here: refuse an unknown kind or a bad control size now
    // rather than after waiting for bytes that may never come.
    const uint8_t kind = p[4];
    // The range follows `FrameKind`; a new kind has to be let through here and given a case in the
    // switch below.
    if (kind < 1 || kind > 5) {
      error_ = "frame of unknown kind " + std::to_string(kind);
      return std::nullopt;
    }
  }
  if (avail < 4 + static_cast<size_t>(len)) return std::nullopt;

  Frame f;
  const uint8_t kind = p[4];
  const uint8_t* payload = p + 5;
  const uint32_t n = len - 1;
  switch (kind) {
    case static_cast<uint8_t>(FrameKind::Data):
      // This also guards the copy below: `payload + 8` must not pass `payload + n`. A length of
      // exactly 9 gives an empty body.
      if (len < kDataHeaderLength) {
        error_ = "data frame of " + std::to_string(len) + " bytes, shorter than its header";
        return std::nullopt;
      }
      f.kind = FrameKind::Data;
      f.service = getU32(payload);
      f.serial = static_cast<int32_t>(getU32(payload + 4));
      f.body.assign(payload + 8, payload + n);
      break;
    case static_cast<uint8_t>(FrameKind::Open):
    case static_cast<uint8_t>(FrameKind::Close):
      if (n != 4) {
        error_ = "service frame of " + std::to_string(len) + " bytes";
        return std::nullopt;
      }
      f.kind = static_cast<FrameKind>(kind);
      f.service = getU32(payload);
      break;
    case static_cast<uint8_t>(FrameKind::Ping):
    case static_cast<uint8_t>(FrameKind::Pong):
      if (n != 8) {
        error_ = "ping frame of " + std::to_string(len) + " bytes";
        return std::nullopt;
      }
      f.kind = static_cast<FrameKind>(kind);
      f.token = getU64(payload);
      break;
    default:
      // Reached when an unknown kind arrives with its frame already whole, since the early check
      // runs only on incomplete ones.
      error_ = "frame of unknown kind " + std::to_string(kind);
      return std::nullopt;
  }
  // Set only on success, so a partial or refused frame leaves the caller's position where it was.
  used = 4 + static_cast<size_t>(len);
  return f;
}

}  // namespace lk::net
