#pragma once
// The frames of the network client's wire protocol, and an incremental decoder for them.
//
// Every frame is a 4-byte little-endian length of the rest, one kind byte, then the kind's
// payload (docs/network.md has the byte table). The decoder takes bytes in any chunking and
// gives whole frames; the first frame that breaks the rules (a length of 0 or above the
// bound, an unknown kind, a control frame of the wrong size) puts it into a failed state for
// good, because nothing after such a frame can be trusted to start on a frame boundary.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lk::net {

enum class FrameKind : uint8_t {
  Data = 1,   // service u32, serial i32, body
  Open = 2,   // service u32: the server opened that service on this connection
  Close = 3,  // service u32: the service is closed again
  Ping = 4,   // token u64: the peer answers with a Pong carrying the same token
  Pong = 5,   // token u64
};

// The service id that marks an echo: the server sends such a data frame straight back.
inline constexpr uint32_t kEchoServiceId = 0xFFFFFFFFu;
// Bytes before the body of a data frame, counted in the length: kind, service, serial.
inline constexpr size_t kDataHeaderLength = 9;
// The largest length field accepted by default (kind and payload, without the length
// field itself): 4 MiB, far above any message of the catalogues.
inline constexpr uint32_t kDefaultMaxFrameLength = 4u * 1024 * 1024;

struct Frame {
  FrameKind kind = FrameKind::Data;
  uint32_t service = 0;       // Data, Open, Close
  int32_t serial = 0;         // Data
  uint64_t token = 0;         // Ping, Pong
  std::vector<uint8_t> body;  // Data
};

// Writes the first bytes of a data frame (length, kind, service, serial) for a body of
// `bodySize` bytes, which follows them on the wire.
inline constexpr size_t kDataFrameHead = 4 + kDataHeaderLength;
void encodeDataHead(uint8_t (&out)[kDataFrameHead], uint32_t service, int32_t serial,
                    size_t bodySize);
// Appends the encoded frame to `out`.
void appendDataFrame(std::vector<uint8_t>& out, uint32_t service, int32_t serial,
                     std::span<const uint8_t> body);
void appendServiceFrame(std::vector<uint8_t>& out, FrameKind kind, uint32_t service);
void appendPingFrame(std::vector<uint8_t>& out, FrameKind kind, uint64_t token);
std::vector<uint8_t> encodeFrame(const Frame& f);

class FrameDecoder {
 public:
  explicit FrameDecoder(uint32_t maxFrameLength = kDefaultMaxFrameLength)
      : maxFrameLength_(maxFrameLength) {}

  // Takes more bytes of the stream. Nothing is decoded yet; call next().
  void feed(std::span<const uint8_t> bytes);
  // The next whole frame, or nothing when more bytes are needed or the stream failed.
  std::optional<Frame> next();
  // The next whole frame of what is held followed by `in`, taking from the front of `in`
  // what it used. When nothing is held, frames are read straight from `in` without being
  // copied in first; a frame not yet whole moves into the decoder (and `in` ends empty).
  std::optional<Frame> next(std::span<const uint8_t>& in);

  bool failed() const { return !error_.empty(); }
  // Why the stream failed, in words fit for a log line.
  const std::string& error() const { return error_; }
  // Bytes held that do not make a whole frame yet.
  size_t buffered() const { return buf_.size() - pos_; }
  // True while a frame has begun but not ended (used to tell a clean close from a cut one).
  bool midFrame() const { return buffered() > 0; }

 private:
  // Decodes one frame from the `avail` bytes at `p`: the frame and the bytes it used, or
  // nothing (more bytes needed, or the stream failed).
  std::optional<Frame> parse(const uint8_t* p, size_t avail, size_t& used);

  uint32_t maxFrameLength_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace lk::net
