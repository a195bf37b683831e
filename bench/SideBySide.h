#pragma once
// Side-by-side measurement: our code and its reference, timed in turn in the same run.
//
// Machines here are shared and noisy, so one timing says little. A figure is a ratio
// measured several times: each repetition times ours and then the reference (the order swaps
// every repetition, so neither always runs second on a warm cache), and the ratio of that
// repetition is ours over the reference. The bench prints the median of those ratios and
// their spread (lowest to highest), one line per figure, each line starting with "ratio " so
// that `./run bench` can gather them into one table at the end:
//
//   ratio  lobby answer, encode  vs protobuf  1.42x  (spread 1.31-1.55, 15 runs; goal >= 1.0)
//
// Every ratio reads "above 1 is better for us": rates are ours / reference, times are
// reference / ours.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <time.h>

namespace lkbench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of processor time this thread has used: what in-process work is timed by, since it
// leaves out the time the thread waited while other processes ran.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Keeps the compiler from dropping a value that nothing reads.
template <class T>
inline void Keep(const T& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
  size_t runs = 0;
};

inline Spread SpreadOf(std::vector<double> v) {
  Spread s;
  s.runs = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.low = v.front();
  s.high = v.back();
  return s;
}

// Calls of `op` per second of this thread's processor time, run in batches for about
// `seconds`.
template <class F>
double RatePerSecond(F& op, double seconds) {
  size_t batch = 1;
  // Grows the batch until one batch takes a measurable time (about a millisecond).
  for (;;) {
    const double start = ThreadSeconds();
    for (size_t i = 0; i < batch; ++i) op();
    if (ThreadSeconds() - start > 1e-3 || batch >= (size_t{1} << 30)) break;
    batch *= 2;
  }
  size_t calls = 0;
  const double start = ThreadSeconds();
  double t = 0;
  do {
    for (size_t i = 0; i < batch; ++i) op();
    calls += batch;
    t = ThreadSeconds() - start;
  } while (t < seconds);
  return static_cast<double>(calls) / t;
}

// Ours' rate over the reference's, once per repetition, the two timed in turn.
template <class A, class B>
std::vector<double> RateRatios(A&& ours, B&& reference, int reps, double seconds) {
  std::vector<double> ratios;
  for (int r = 0; r < reps; ++r) {
    double a = 0, b = 0;
    if (r % 2 == 0) {
      a = RatePerSecond(ours, seconds);
      b = RatePerSecond(reference, seconds);
    } else {
      b = RatePerSecond(reference, seconds);
      a = RatePerSecond(ours, seconds);
    }
    ratios.push_back(a / b);
  }
  return ratios;
}

// The reference's time over ours, once per repetition, for work that is one long run
// (`ours()` and `reference()` return the seconds they took, wall time where the work waits
// for input and output or runs in other processes).
template <class A, class B>
std::vector<double> TimeRatios(A&& ours, B&& reference, int reps) {
  std::vector<double> ratios;
  for (int r = 0; r < reps; ++r) {
    double a = 0, b = 0;
    if (r % 2 == 0) {
      a = ours();
      b = reference();
    } else {
      b = reference();
      a = ours();
    }
    ratios.push_back(b / a);
  }
  return ratios;
}

// One line of the table (see the top of this file).
inline void PrintRatio(std::string_view what, std::string_view reference, const Spread& s,
                       std::string_view goal) {
  std::printf("ratio  %-34.*s vs %-32.*s %6.2fx  (spread %.2f-%.2f, %zu runs; goal %.*s)\n",
              static_cast<int>(what.size()), what.data(), static_cast<int>(reference.size()),
              reference.data(), s.median, s.low, s.high, s.runs, static_cast<int>(goal.size()),
              goal.data());
  std::fflush(stdout);
}

// A figure that is not a ratio (a time, a size), with the spread of its repetitions.
inline void PrintFigure(std::string_view what, const Spread& s, std::string_view unit,
                        std::string_view goal) {
  std::printf("figure %-34.*s %10.2f %.*s  (spread %.2f-%.2f, %zu runs; goal %.*s)\n",
              static_cast<int>(what.size()), what.data(), s.median,
              static_cast<int>(unit.size()), unit.data(), s.low, s.high, s.runs,
              static_cast<int>(goal.size()), goal.data());
  std::fflush(stdout);
}

// `--reps=N` and `--seconds=S` from the command line, with the bench's own defaults.
struct Options {
  int reps = 15;
  double seconds = 0.05;
};

inline Options ParseOptions(int argc, char** argv, Options o = {}) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.rfind("--reps=", 0) == 0)
      o.reps = std::max(1, std::atoi(argv[i] + 7));
    else if (a.rfind("--seconds=", 0) == 0)
      o.seconds = std::max(0.001, std::atof(argv[i] + 10));
  }
  return o;
}

}  // namespace lkbench
