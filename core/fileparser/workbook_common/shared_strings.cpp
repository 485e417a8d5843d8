/*
 * Appends to the compact text list, refusing a string the 32-bit offsets could not address.
 */
#include "core/fileparser/workbook_common/shared_strings.h"

namespace twk_core::fileparser::workbook_common {

bool SharedStrings::push_back(std::string_view text) {
  // Checked before appending, so a refused string leaves the table unchanged.
  if (!texts_.fits(text.size())) return false;
  texts_.push_back(text);
  return true;
}

void SharedStrings::reserve(std::size_t strings, std::size_t bytes) { texts_.reserve(strings, bytes); }

void SharedStrings::clear() { texts_.clear(); }

}  // namespace twk_core::fileparser::workbook_common
