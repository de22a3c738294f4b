// What the benchmark programs share: timing, the "name seconds" lines they
// print, and the word test of the memo scans. Plain C++, so that the table
// store's benchmark (built without Qt) can use it too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <utility>

namespace lumivel::bench {

using Clock = std::chrono::steady_clock;

// Seconds since `t0`.
inline double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Seconds `f` takes.
template <class F>
double timed(F&& f) {
  const Clock::time_point t0 = Clock::now();
  std::forward<F>(f)();
  return since(t0);
}

// One "name seconds" line.
inline void line(const char* name, double seconds) { std::printf("%s %.6f\n", name, seconds); }

// True when `s` holds "silver" in any case (ASCII letters only): the test the
// memo scans of the table-store and search benchmarks both make, so that
// their figures compare.
inline bool containsSilver(std::string_view s) {
  static constexpr char kWord[] = "silver";
  if (s.size() < 6) return false;
  for (std::size_t i = 0; i + 6 <= s.size(); ++i) {
    if ((s[i] | 0x20) != 's') continue;
    std::size_t k = 1;
    while (k < 6 && (s[i + k] | 0x20) == kWord[k]) ++k;
    if (k == 6) return true;
  }
  return false;
}

}  // namespace lumivel::bench
