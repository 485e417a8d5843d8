/*
 * Keeps all strings back to back in one buffer, with ends_ holding each string's end offset, so
 * string i spans ends_[i-1] to ends_[i], and string 0 starts at 0.
 */
#include "core/fileparser/xlsheet/shared_strings.h"

#include <limits>

namespace twk_core::fileparser::xlsheet {

// The index must be below the number of strings; it is not checked.
std::string_view SharedStrings::operator[](std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(bytes_).substr(begin, ends_[index] - begin);
}

bool SharedStrings::push_back(std::string_view text) {
  // Ends are stored as 32 bits, so a push that would take the buffer past 2^32 - 1 bytes is
  // refused and nothing is added.
  if (text.size() > std::numeric_limits<std::uint32_t>::max() - bytes_.size()) return false;
  bytes_.append(text);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  return true;
}

void SharedStrings::clear() {
  bytes_.clear();
  ends_.clear();
}

}  // namespace twk_core::fileparser::xlsheet
