#include "core/resolver/mx_records.h"

#include <limits>
#include <string>

#include <ares.h>

namespace twk_core::resolver {

namespace {
// c-ares gives host names without their final dot and the root as "" (a dot
// inside a label comes escaped, so a name may well end in "\.").
std::string absolute_name(const char* host) {
  std::string name(host != nullptr ? host : "");
  name.push_back('.');
  return name;
}
}  // namespace

std::optional<std::vector<MxRecord>> collect_mx_records(std::span<const std::uint8_t> answer) {
  if (answer.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  ares_mx_reply* head = nullptr;
  const int status = ares_parse_mx_reply(answer.data(), static_cast<int>(answer.size()), &head);
  std::vector<MxRecord> records;
  records.reserve(4);
  if (status == ARES_ENODATA) return records;
  if (status != ARES_SUCCESS) return std::nullopt;
  for (const ares_mx_reply* mx = head; mx != nullptr; mx = mx->next)
    records.push_back(MxRecord{absolute_name(mx->host), mx->priority});
  ares_free_data(head);
  return records;
}

}  // namespace twk_core::resolver
