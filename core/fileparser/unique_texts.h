#pragma once
// The texts of a column, unique ignoring case, in the order they came, with
// the count of repeats. A text's key is its full lower case; the first text of
// each key is kept.
//
// The caller's thread only collects the texts; once they are many, the keys,
// the repeat test and the list are made by a second thread, so that reading a
// file and judging its repeats overlap. Batches of texts pass between the two;
// the list is the same either way.
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/util/text_list.h"

namespace twk_core::fileparser {

class UniqueTexts {
 public:
  UniqueTexts();
  ~UniqueTexts();
  UniqueTexts(UniqueTexts&&) noexcept;
  UniqueTexts& operator=(UniqueTexts&&) noexcept;

  // Room for this many texts in the list and its index (texts added before or
  // after keep their place).
  void reserve(std::size_t texts);
  // One text, trimmed and not empty.
  void add(std::string_view text);

  struct Unique {
    util::TextList texts;
    std::uint64_t repeats = 0;
  };
  // Every text judged. An error of the second thread (memory, say) is thrown
  // here, on the caller's thread.
  Unique finish() &&;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace twk_core::fileparser
