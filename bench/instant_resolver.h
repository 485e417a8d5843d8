#pragma once
// InstantResolver: answers every MX lookup at once with one fixed outcome and
// only counts the calls, so a benchmark measures the engine's own cost and not
// a test double's bookkeeping.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "core/resolver/mx_resolver.h"

namespace twk_bench {

class InstantResolver final : public twk_core::resolver::MxResolver {
 public:
  explicit InstantResolver(twk_core::resolver::MxLookup answer) : answer_(std::move(answer)) {}

  twk_core::runtime::Task<twk_core::resolver::MxLookup> lookup_mx(std::string /*domain*/) override {
    calls_.fetch_add(1, std::memory_order_relaxed);
    co_return answer_;
  }

  std::size_t calls() const { return calls_.load(std::memory_order_relaxed); }

 private:
  const twk_core::resolver::MxLookup answer_;
  std::atomic<std::size_t> calls_{0};
};

}  // namespace twk_bench
