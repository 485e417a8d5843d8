/*
 * Builds the block counts once at construction, and answers select by binary search over those
 * counts followed by a word-by-word popcount scan.
 */
#include "core/util/select_bits.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace twk_core::util {

SelectBits::SelectBits(std::vector<std::uint64_t> words) : words_(std::move(words)) {
  block_ranks_.reserve(words_.size() / kWordsPerBlock + 1);
  for (std::size_t w = 0; w < words_.size(); ++w) {
    // Words 0 to 7 get rank 0, and words 8 to 15 get the number of set bits in words 0 to 7.
    if (w % kWordsPerBlock == 0) block_ranks_.push_back(count_);
    count_ += static_cast<std::size_t>(__builtin_popcountll(words_[w]));
  }
}

std::size_t SelectBits::select(std::size_t k) const {
  if (k >= count_) return std::numeric_limits<std::size_t>::max();
  // The last block with fewer set bits before it than k + 1, then its word.
  const auto block = std::upper_bound(block_ranks_.begin(), block_ranks_.end(), k) - block_ranks_.begin() - 1;
  std::size_t seen = block_ranks_[static_cast<std::size_t>(block)];
  for (std::size_t w = static_cast<std::size_t>(block) * kWordsPerBlock; w < words_.size(); ++w) {
    const auto in_word = static_cast<std::size_t>(__builtin_popcountll(words_[w]));
    if (k < seen + in_word) {
      std::uint64_t word = words_[w];
      // Clearing the lowest set bit k - seen times leaves the wanted bit lowest: with k - seen = 2
      // in 0b10110, bits 1 and 2 go and ctz gives 4.
      for (std::size_t skip = k - seen; skip > 0; --skip) word &= word - 1;
      return w * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
    }
    seen += in_word;
  }
  return std::numeric_limits<std::size_t>::max();
}

}  // namespace twk_core::util
