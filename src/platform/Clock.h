#pragma once
// The one clock of the process: steady milliseconds, wall seconds and the frame counter.
//
// Everything that measures time asks `clock()`. The desktop host installs a RealClock;
// tests install a VirtualClock and move it themselves, so time-dependent behaviour is
// exact and needs no sleeping.
#include <cstdint>
#include <string>

namespace lk {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a clock that never goes back; only differences mean anything.
  virtual int64_t steadyMs() const = 0;
  // Seconds since the Unix epoch, with a fractional part.
  virtual double wallSeconds() const = 0;
  // Called by the host loop at the start of every frame.
  virtual void beginFrame() { ++frame_; }
  uint64_t frame() const { return frame_; }

 private:
  uint64_t frame_ = 0;
};

class RealClock final : public Clock {
 public:
  int64_t steadyMs() const override;
  double wallSeconds() const override;
};

// A clock that moves only when told to. Each frame advances the steady and the wall time by
// `msPerFrame` (default: 60 frames per second; 0 freezes time between explicit advances).
// Time is kept in nanoseconds, so 60 frames are 1000 ms and 3 frames are 50 ms.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double msPerFrame = 1000.0 / 60.0) { setMsPerFrame(msPerFrame); }
  int64_t steadyMs() const override { return steadyNs_ / 1'000'000; }
  // The wall clock reads `wallBase` at creation and moves with the steady time.
  double wallSeconds() const override {
    return wallBase_ + static_cast<double>(steadyNs_ - kStartNs) / 1e9;
  }
  void beginFrame() override;
  void advanceMs(double ms) { steadyNs_ += static_cast<int64_t>(ms * 1e6 + 0.5); }
  void setMsPerFrame(double ms) { nsPerFrame_ = static_cast<int64_t>(ms * 1e6 + 0.5); }
  double msPerFrame() const { return static_cast<double>(nsPerFrame_) / 1e6; }
  // The wall time the clock read when it was made (seconds since the epoch).
  void setWallBase(double secs) { wallBase_ = secs; }

 private:
  static constexpr int64_t kStartNs = 1'000'000'000'000;  // not zero: nothing mistakes it for unset
  int64_t nsPerFrame_ = 0;
  int64_t steadyNs_ = kStartNs;
  double wallBase_ = 1'767'225'600.0;  // 2026-01-01T00:00:00Z
};

// The installed clock. There is always one: a RealClock until someone installs another.
Clock& clock();
// Installs `c` (not owned) and returns the previous one; nullptr restores the real clock.
Clock* setClock(Clock* c);

// The native part's clock and 64-bit text conversion, under the names the package uses.
int64_t NowSteadyEpochMS();
std::string Int64ToString(int64_t value);

}  // namespace lk
