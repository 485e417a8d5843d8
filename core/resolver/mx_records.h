#pragma once
// Turning a DNS answer to an MX question into MxRecords.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/resolver/mx_resolver.h"

namespace twk_core::resolver {

// The MX records of a whole DNS response message, in answer order, each
// exchange in absolute text form ("mx.a.com.", the root as "."). Records of
// other types are skipped, so an answer without MX records (only a CNAME, say)
// gives an empty list. nullopt when the message cannot be parsed.
std::optional<std::vector<MxRecord>> collect_mx_records(std::span<const std::uint8_t> answer);

}  // namespace twk_core::resolver
