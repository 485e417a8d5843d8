/*
 * Formats the read error for a sheet that offers more cells than max_cells.
 */
#include "core/fileparser/sheet_visitor.h"

#include <string>

namespace twk_core::fileparser {

std::string too_many_cells(std::uint64_t max_cells) {
  return "the sheet holds more than " + std::to_string(max_cells) + " cells";
}

}  // namespace twk_core::fileparser
