/*
 * Serves canned MX answers. Setters fill per-domain maps and the all-domain options under one
 * mutex, lookup_mx picks from them and then waits, and the count functions read the list of asked
 * domains.
 */
#include "tests/support/fake_resolver.h"

#include <algorithm>

#include "core/runtime/deadline.h"

namespace twk_test {

// Builds an answer of one record, with preference 10 from the header when none is passed.
MxLookup mx(std::string exchange, std::uint16_t preference) {
  return MxLookup(std::vector<MxRecord>{MxRecord{std::move(exchange), preference}});
}

MxLookup mx_list(std::vector<MxRecord> records) { return MxLookup(std::move(records)); }

FakeResolver::FakeResolver(MxLookup fallback) : fallback_(std::move(fallback)) {}

void FakeResolver::answer(const std::string& domain, MxLookup outcome) {
  std::lock_guard lock(mutex_);
  answers_.insert_or_assign(domain, std::move(outcome));
}

void FakeResolver::delay(const std::string& domain, std::chrono::steady_clock::duration d) {
  std::lock_guard lock(mutex_);
  delays_.insert_or_assign(domain, d);
}

void FakeResolver::delay_all(std::chrono::steady_clock::duration d) {
  std::lock_guard lock(mutex_);
  delay_all_ = d;
}

void FakeResolver::gate(const std::string& domain, Gate g) {
  std::lock_guard lock(mutex_);
  gates_.insert_or_assign(domain, std::move(g));
}

void FakeResolver::gate_all(Gate g) {
  std::lock_guard lock(mutex_);
  gate_all_ = std::move(g);
}

// A per-domain answer, delay or gate overrides the fallback, delay_all or gate_all. All are copied
// under the lock at call time. The gate is awaited before the delay, so with both set, a lookup
// ends one delay after the gate opens.
twk_core::runtime::Task<MxLookup> FakeResolver::lookup_mx(std::string domain) {
  std::optional<std::chrono::steady_clock::duration> wait_for;
  std::optional<Gate> gate;
  MxLookup outcome = fallback_;
  {
    std::lock_guard lock(mutex_);
    // Every call is recorded, repeats included: two lookups of "a.test" make calls_for("a.test")
    // return 2.
    asked_.push_back(domain);
    if (auto it = answers_.find(domain); it != answers_.end()) outcome = it->second;
    if (auto it = delays_.find(domain); it != delays_.end()) wait_for = it->second;
    else wait_for = delay_all_;
    if (auto it = gates_.find(domain); it != gates_.end()) gate = it->second;
    else gate = gate_all_;
  }
  // Held across both waits, so in_flight and peak include lookups that are still blocked.
  CallMeter::Scope scope(meter_);
  if (gate) co_await meter_.guarded(gate->wait());
  if (wait_for) co_await meter_.guarded(twk_core::runtime::sleep_for(*wait_for));
  co_return outcome;
}

std::size_t FakeResolver::calls() const {
  std::lock_guard lock(mutex_);
  return asked_.size();
}

std::size_t FakeResolver::calls_for(const std::string& domain) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(asked_.begin(), asked_.end(), domain));
}

std::vector<std::string> FakeResolver::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace twk_test
