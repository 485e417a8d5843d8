#pragma once
// The shape of a DNS name, free of I/O: shared by the domain rule of an
// address and by the resolver's query names.
#include <string_view>

namespace twk_core::util {

// True when the name (without final dots) can be a DNS name: no empty label,
// no label over 63 bytes, at most 253 bytes (255 on the wire).
bool fits_dns_name(std::string_view name);

}  // namespace twk_core::util
