#include "core/resolver/query_name.h"

#include <cstddef>

namespace twk_core::resolver {

namespace {
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxWireName = 255;
}  // namespace

std::string_view strip_final_dots(std::string_view domain) {
  while (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  return domain;
}

bool fits_dns_name(std::string_view name) {
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (++label > kMaxLabel) {
      return false;
    }
  }
  // Wire form: one length byte per label plus its bytes, then the root byte;
  // that is the text length plus two.
  return label != 0 && name.size() + 2 <= kMaxWireName;
}

std::optional<std::string> mx_query_name(std::string_view domain) {
  const std::string_view bare = strip_final_dots(domain);
  // Nothing but dots (or nothing at all) is the root name, which can be asked.
  if (bare.empty()) return std::string(".");
  if (!fits_dns_name(bare)) return std::nullopt;
  std::string name(bare);
  name.push_back('.');
  return name;
}

}  // namespace twk_core::resolver
