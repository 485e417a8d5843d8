#pragma once
// Run outcomes built from plain lists of results, for tests. Header only.
#include <utility>
#include <vector>

#include "core/records/records.h"

namespace twk_test {

// Splits results (in input order) into a RunOutcome, counting dns_failed, as
// a run would deliver them.
inline twk_core::engine::RunOutcome split_results(std::vector<twk_core::engine::EmailResult> results) {
  twk_core::engine::RunOutcome out;
  out.total = results.size();
  for (auto& r : results) {
    if (r.valid) {
      if (r.reason == twk_core::engine::reason::kDnsLookupFailed) ++out.dns_failed;
      out.valid.push_back(r.email);
    } else {
      out.invalid.push_back(std::move(r));
    }
  }
  return out;
}

}  // namespace twk_test
