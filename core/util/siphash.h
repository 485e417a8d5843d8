#pragma once
// SipHash with a 128-bit key (k0, k1) and a 64-bit result. The mailbox probe
// uses SipHash-1-3 for its catch-all test names, the results table for the key
// of its filter; the rounds are parameters so the implementation can be
// checked against the published SipHash-2-4 vectors too.
#include <cstdint>
#include <string_view>

namespace twk_core::util {

std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::string_view data);

inline std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  return siphash(1, 3, k0, k1, data);
}

}  // namespace twk_core::util
