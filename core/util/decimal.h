#pragma once
// Numbers as the shortest decimal text that reads back as the same value,
// always in fixed notation (never an exponent): 0.5, 1, 0.3333333333333333,
// 1e23 as "1" followed by 23 zeros, 2.5e-10 as "0.00000000025".
#include <string>

namespace twk_core::util {

std::string shortest_fixed(double value);
std::string shortest_fixed(float value);

}  // namespace twk_core::util
