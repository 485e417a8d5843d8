/*
 * Supplies HashIndex's text hash, XXH3 over the bytes, whose low 32 bits pick slots.
 */
#include "core/fileparser/hash_index.h"

#include <xxhash.h>

namespace twk_core::fileparser {

std::uint64_t HashIndex::hash(std::string_view text) { return XXH3_64bits(text.data(), text.size()); }

}  // namespace twk_core::fileparser
