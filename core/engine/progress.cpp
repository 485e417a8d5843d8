/*
 * Decides which progress calls become messages: the final call, any call whose rounded whole
 * percent differs from the stored one, and calls landing on a step of total / 300.
 */
#include "core/engine/progress.h"

#include <algorithm>
#include <cmath>

namespace twk_core::engine {

bool ProgressThrottle::should_send(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return false;
  if (done == total) {
    last_percent_ = 100;
    return true;
  }
  // Divide first, then scale; std::round takes halves away from zero.
  double x = static_cast<double>(done) / static_cast<double>(total) * 100.0;
  x = std::min(x, 100.0);
  const auto p = static_cast<std::uint8_t>(std::round(x));
  if (p != last_percent_) {
    last_percent_ = p;
    return true;
  }
  // Below 600 the step is 1, so every call is sent; at 1000 it is 3, so done 3, 6, 9 and so on
  // pass.
  const std::uint64_t step = std::max<std::uint64_t>(total / 300, 1);
  return done % step == 0;
}

}  // namespace twk_core::engine
