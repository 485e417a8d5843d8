#include "core/util/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace twk_core::util {

namespace {

// The shortest round-trip digits come from the scientific form: the fixed form
// without a precision prefers the exact binary value when lengths tie (1e23
// would come out as 99999999999999991611392). The digits are then laid out at
// their decimal exponent.
template <class T>
std::string shortest_fixed_impl(T value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));

  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  const std::string_view mantissa = sci.substr(0, e_pos);
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits == "0") return out + "0";

  // The value is 0.d1d2d3... x 10^(exponent + 1).
  const long point = static_cast<long>(exponent) + 1;
  const long n = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

}  // namespace

std::string shortest_fixed(double value) { return shortest_fixed_impl(value); }
std::string shortest_fixed(float value) { return shortest_fixed_impl(value); }

}  // namespace twk_core::util
