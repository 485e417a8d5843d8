#pragma once
// The shared string table of a workbook, held compactly: one buffer of all the
// texts and the end offset of each, so that a table of millions of short (or
// empty) strings costs four bytes per string plus its text, not a std::string
// each. Shared by the XLSX and XLS readers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/text_list.h"

namespace twk_core::fileparser::workbook_common {

// The reading error when push_back refuses a string.
inline constexpr std::string_view kSharedStringsTooLarge = "the shared strings take more than 4 GiB";

class SharedStrings {
 public:
  std::size_t size() const { return texts_.size(); }
  // The string at `index` (below size()); valid until the next push_back.
  std::string_view operator[](std::size_t index) const { return texts_[index]; }
  // Appends one string; false (nothing appended) once the texts together would
  // pass 4 GiB, the most the offsets can address.
  [[nodiscard]] bool push_back(std::string_view text);
  void clear();
  // Room for `strings` strings of `bytes` bytes in all.
  void reserve(std::size_t strings, std::size_t bytes);

 private:
  util::BasicTextList<std::uint32_t> texts_;
};

}  // namespace twk_core::fileparser::workbook_common
