#pragma once
// SelectBits: a set of positions kept as one bit each, with the k-th set
// position found quickly. The results table marks the rows that pass a
// search with it: a million rows take 125 KiB whatever the number of hits,
// where a list of positions would take 8 MB for a search that most rows pass.
// A count of set bits before every block of eight words (one more word per
// 512 positions) leads select() to the right block, then popcounts to the word.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace twk_core::util {

class SelectBits {
 public:
  SelectBits() = default;
  // Bit p of word p / 64 (bit p % 64) set: position p is in the set.
  explicit SelectBits(std::vector<std::uint64_t> words);

  // The number of set positions.
  std::size_t count() const { return count_; }
  // The k-th set position, from 0, in ascending order; SIZE_MAX when k >= count().
  std::size_t select(std::size_t k) const;

 private:
  static constexpr std::size_t kWordsPerBlock = 8;
  std::vector<std::uint64_t> words_;
  std::vector<std::size_t> block_ranks_;  // set bits before each block of words
  std::size_t count_ = 0;
};

}  // namespace twk_core::util
