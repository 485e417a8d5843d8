#pragma once
// FakeResolver: an MxResolver for tests. Answers per domain (a default for the
// rest), an optional delay or gate per domain or for all, and counts: calls per
// domain, lookups in flight and their peak, lookups that were cancelled.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/resolver/mx_resolver.h"
#include "tests/support/gate.h"

namespace twk_test {

using twk_core::resolver::MxLookup;
using twk_core::resolver::MxLookupError;
using twk_core::resolver::MxRecord;

// A one-record answer.
MxLookup mx(std::string exchange, std::uint16_t preference = 10);
// An answer of several records, in the given order.
MxLookup mx_list(std::vector<MxRecord> records);

class FakeResolver : public twk_core::resolver::MxResolver {
 public:
  // Domains without an answer of their own get `fallback`.
  explicit FakeResolver(MxLookup fallback = MxLookup(MxLookupError::LookupFailed));

  static std::shared_ptr<FakeResolver> create(MxLookup fallback = MxLookup(MxLookupError::LookupFailed)) {
    return std::make_shared<FakeResolver>(std::move(fallback));
  }

  void answer(const std::string& domain, MxLookup outcome);
  void delay(const std::string& domain, std::chrono::steady_clock::duration d);
  void delay_all(std::chrono::steady_clock::duration d);
  // Lookups of `domain` wait until the gate opens.
  void gate(const std::string& domain, Gate g);
  void gate_all(Gate g);

  twk_core::runtime::Task<MxLookup> lookup_mx(std::string domain) override;

  std::size_t calls() const;
  std::size_t calls_for(const std::string& domain) const;
  // Domains in the order they were asked (one entry per call).
  std::vector<std::string> asked() const;
  std::size_t in_flight() const { return meter_.in_flight(); }
  std::size_t peak_in_flight() const { return meter_.peak(); }
  std::size_t cancelled() const { return meter_.cancelled(); }

 private:
  mutable std::mutex mutex_;
  MxLookup fallback_;
  std::map<std::string, MxLookup> answers_;
  std::map<std::string, std::chrono::steady_clock::duration> delays_;
  std::optional<std::chrono::steady_clock::duration> delay_all_;
  std::map<std::string, Gate> gates_;
  std::optional<Gate> gate_all_;
  std::vector<std::string> asked_;
  CallMeter meter_;
};

}  // namespace twk_test
