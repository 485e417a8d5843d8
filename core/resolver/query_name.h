#pragma once
// The name an MX lookup asks for: always absolute, so no search list applies.
#include <optional>
#include <string>
#include <string_view>

namespace twk_core::resolver {

// The domain with every final "." removed and one appended ("a.com.." asks
// "a.com.", "..." the root "."), or nullopt when it cannot be a DNS name: an
// empty label, a label over 63 bytes or a name over 255 bytes on the wire.
std::optional<std::string> mx_query_name(std::string_view domain);

// The domain with every final "." removed (the implicit exchanger's name).
std::string_view strip_final_dots(std::string_view domain);

}  // namespace twk_core::resolver
