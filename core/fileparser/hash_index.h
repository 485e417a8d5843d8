#pragma once
// A flat open-addressing index from hashes to entry numbers, for sets of many
// texts: one probe sequence over a contiguous array instead of a node per text.
// The entries live with the caller, which also decides when two are the same.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/huge_pages.h"
#include "core/util/text_list.h"

namespace twk_core::fileparser {

class HashIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // A fast hash of short texts (XXH3): the index takes the low half.
  static std::uint64_t hash(std::string_view text);

  // Room for `entries` entries without growing (the table stays at most half full).
  void reserve(std::size_t entries) { grow(entries * 2); }
  std::size_t size() const { return size_; }

  // The entry with this hash for which same(entry) holds, or npos.
  template <class Same>
  std::size_t find(std::uint64_t h, Same&& same) const {
    if (slots_.empty()) return npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag_of(h) & mask; slots_[i].entry != 0; i = (i + 1) & mask) {
      if (slots_[i].tag == tag_of(h) && same(slots_[i].entry - 1)) return slots_[i].entry - 1;
    }
    return npos;
  }

  // Asks the processor to bring the first slot of this hash into the cache, so
  // that a later find() or insert() does not wait on memory.
  void prefetch(std::uint64_t h) const {
#if defined(__GNUC__) || defined(__clang__)
    if (!slots_.empty()) __builtin_prefetch(&slots_[tag_of(h) & (slots_.size() - 1)]);
#else
    (void)h;
#endif
  }

  // Records `entry` under the hash; the caller has made sure it is new.
  void insert(std::uint64_t h, std::size_t entry) {
    if (entry >= kMaxEntries) throw std::length_error("too many entries for the hash index");
    if ((size_ + 1) * 2 > slots_.size()) grow((size_ + 1) * 2);
    place(slots_, tag_of(h), static_cast<std::uint32_t>(entry + 1));
    ++size_;
  }

 private:
  // Eight bytes a slot, so that more of a big table stays in the cache: the
  // low half of the hash, which also picks the slot (the table never has more
  // than 2^32 slots), and the entry.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;  // entry + 1; 0 marks a free slot
  };
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 31;

  static std::uint32_t tag_of(std::uint64_t h) { return static_cast<std::uint32_t>(h); }

  static void place(std::vector<Slot>& slots, std::uint32_t tag, std::uint32_t stored) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = tag & mask;
    while (slots[i].entry != 0) i = (i + 1) & mask;
    slots[i] = {tag, stored};
  }

  void grow(std::size_t min_slots) {
    std::size_t n = slots_.empty() ? 64 : slots_.size();
    while (n < min_slots) n *= 2;
    if (n == slots_.size()) return;
    std::vector<Slot> fresh;
    util::reserve_advised(fresh, n);
    fresh.resize(n);
    std::vector<Slot> old = std::exchange(slots_, std::move(fresh));
    for (const Slot& s : old) {
      if (s.entry != 0) place(slots_, s.tag, s.entry);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// A set of texts on a HashIndex, held compactly: one buffer of all the texts
// and the end of each, so that a set of a million short keys costs their bytes
// and a few more per key, not a std::string each.
class TextSet {
 public:
  // Room for `n` texts (and about as many bytes as `bytes` says).
  void reserve(std::size_t n, std::size_t bytes = 0) {
    texts_.reserve(n, bytes);
    index_.reserve(n);
  }
  // False when the text was there already.
  bool insert(std::string_view text) {
    const std::uint64_t h = HashIndex::hash(text);
    if (index_.find(h, [&](std::size_t i) { return texts_[i] == text; }) != HashIndex::npos) return false;
    texts_.push_back(text);
    index_.insert(h, texts_.size() - 1);
    return true;
  }
  bool contains(std::string_view text) const {
    return index_.find(HashIndex::hash(text), [&](std::size_t i) { return texts_[i] == text; }) != HashIndex::npos;
  }
  std::size_t size() const { return texts_.size(); }

 private:
  util::TextList texts_;
  HashIndex index_;
};

}  // namespace twk_core::fileparser
