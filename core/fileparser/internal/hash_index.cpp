/*
 * HashIndex::hash returns the 64-bit XXH3 hash of a text's bytes.
 */
#include "core/fileparser/internal/hash_index.h"

#include <xxhash.h>

namespace twk_core::fileparser::internal {

std::uint64_t HashIndex::hash(std::string_view text) { return XXH3_64bits(text.data(), text.size()); }

}  // namespace twk_core::fileparser::internal
