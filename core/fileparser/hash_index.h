#pragma once
// A flat open-addressing index from hashes to entry numbers, for sets of many
// texts: one probe sequence over a contiguous array instead of a node per text.
// The entries live with the caller, which also decides when two are the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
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
    if (capacity_ == 0) return npos;
    const std::size_t mask = capacity_ - 1;
    for (std::size_t i = tag_of(h) & mask; slots_[i].entry != 0; i = (i + 1) & mask) {
      if (slots_[i].tag == tag_of(h) && same(slots_[i].entry - 1)) return slots_[i].entry - 1;
    }
    return npos;
  }

  // Asks the processor to bring the first slot of this hash into the cache, so
  // that a later find() or insert() does not wait on memory.
  void prefetch(std::uint64_t h) const {
#if defined(__GNUC__) || defined(__clang__)
    if (capacity_ != 0) __builtin_prefetch(&slots_[tag_of(h) & (capacity_ - 1)]);
#else
    (void)h;
#endif
  }

  // Records `entry` under the hash; the caller has made sure it is new.
  void insert(std::uint64_t h, std::size_t entry) {
    if (entry >= kMaxEntries) throw std::length_error("too many entries for the hash index");
    if ((size_ + 1) * 2 > capacity_) grow((size_ + 1) * 2);
    place(slots_.get(), capacity_, tag_of(h), static_cast<std::uint32_t>(entry + 1));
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

  struct Free {
    void operator()(Slot* p) const { std::free(p); }
  };
  using Slots = std::unique_ptr<Slot[], Free>;

  static void place(Slot* slots, std::size_t count, std::uint32_t tag, std::uint32_t stored) {
    const std::size_t mask = count - 1;
    std::size_t i = tag & mask;
    while (slots[i].entry != 0) i = (i + 1) & mask;
    slots[i] = {tag, stored};
  }

  // A table of zero slots straight from the allocator: a large one comes as
  // fresh pages, zero already, so that nothing fills it before its first use
  // (a fault zeroes each page as it is first touched).
  static Slots zero_slots(std::size_t n) {
    Slots slots(static_cast<Slot*>(std::calloc(n, sizeof(Slot))));
    if (!slots) throw std::bad_alloc();
    util::advise_huge_pages(slots.get(), n * sizeof(Slot));
    return slots;
  }

  void grow(std::size_t min_slots) {
    std::size_t n = capacity_ == 0 ? 64 : capacity_;
    while (n < min_slots) n *= 2;
    if (n == capacity_) return;
    Slots old = std::exchange(slots_, zero_slots(n));
    const std::size_t old_count = std::exchange(capacity_, n);
    for (std::size_t i = 0; i < old_count; ++i) {
      if (old[i].entry != 0) place(slots_.get(), capacity_, old[i].tag, old[i].entry);
    }
  }

  Slots slots_;
  std::size_t capacity_ = 0;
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
