#pragma once
// The texts of a column, unique ignoring case, in the order they came, with
// the count of repeats. A text's key is its full lower case; the first text of
// each key is kept.
//
// The caller's thread only collects the texts; once they are many, the keys,
// the repeat test and the list are made by a second thread, so that reading a
// file and judging its repeats overlap. Batches of texts pass between the two;
// the list is the same either way. Texts may also come with the hashes of
// their keys made on other threads (HashedTexts), so that several threads
// reading parts of a file share the work.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/text_list.h"

namespace twk_core::fileparser {

// The key of a text into `key`: its full lower case, through a byte-wise fast
// path for ASCII. Repeats are judged by it, and the cleaned copies match rows
// to results by it.
void key_into(std::string& key, std::string_view text);

// Texts in order, each with the hash of its key; filled on any thread and
// handed to UniqueTexts::add_hashed whole.
class HashedTexts {
 public:
  // Texts beyond which a batch is best handed over and a new one begun.
  static constexpr std::size_t kFullTexts = 8192;
  static constexpr std::size_t kFullBytes = std::size_t{1} << 20;

  struct Entry {
    std::uint64_t hash;
    std::size_t end;  // the text's end in texts()
  };

  // The text with its key hashed now.
  void add(std::string_view text) { add(text, key_hash(text, scratch_)); }
  // The text, its hash made later by whoever judges it (0 until then).
  void add(std::string_view text, std::uint64_t hash) {
    texts_.append(text);
    entries_.push_back({hash, texts_.size()});
  }
  // Room for `texts` texts of `bytes` bytes in all, advised into huge pages.
  void reserve(std::size_t texts, std::size_t bytes);
  std::size_t size() const { return entries_.size(); }
  std::size_t text_bytes() const { return texts_.size(); }
  bool empty() const { return entries_.empty(); }
  bool full() const { return entries_.size() >= kFullTexts || texts_.size() >= kFullBytes; }
  void clear() {
    texts_.clear();
    entries_.clear();
  }

  std::string_view text(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : entries_[i - 1].end;
    return std::string_view(texts_).substr(begin, entries_[i].end - begin);
  }
  std::uint64_t hash(std::size_t i) const { return entries_[i].hash; }
  void set_hash(std::size_t i, std::uint64_t h) { entries_[i].hash = h; }

  // The hash of a text's key, its full lower case (`scratch` holds the key).
  static std::uint64_t key_hash(std::string_view text, std::string& scratch);

 private:
  std::string texts_;
  std::vector<Entry> entries_;
  std::string scratch_;
};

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
  // Texts already hashed, in order after those added before; each trimmed
  // and not empty. They are read, not copied: the caller keeps them as they
  // are until finish() returns.
  void add_hashed(const HashedTexts& texts);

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
