#include "core/resolver/query_name.h"

#include "core/util/dns_name.h"

namespace twk_core::resolver {

std::string_view strip_final_dots(std::string_view domain) {
  while (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  return domain;
}

std::optional<std::string> mx_query_name(std::string_view domain) {
  const std::string_view bare = strip_final_dots(domain);
  // Nothing but dots (or nothing at all) is the root name, which can be asked.
  if (bare.empty()) return std::string(".");
  if (!util::fits_dns_name(bare)) return std::nullopt;
  std::string name(bare);
  name.push_back('.');
  return name;
}

}  // namespace twk_core::resolver
