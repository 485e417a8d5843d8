#pragma once
// The progress throttle of a check run: which (done, total) calls are worth a
// message. Every call is sent while total is below 600; longer lists send about
// 300 messages on the step, plus one per change of the whole percent, plus the
// last one.
#include <cstdint>
#include <functional>

namespace twk_core::engine {

// The progress callback a run reports to: (done, total) after every result.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

class ProgressThrottle {
 public:
  // True when this call is to be sent; updates the last percent.
  bool should_send(std::uint64_t done, std::uint64_t total);
  std::uint8_t last_percent() const { return last_percent_; }

 private:
  std::uint8_t last_percent_ = 0;
};

}  // namespace twk_core::engine
