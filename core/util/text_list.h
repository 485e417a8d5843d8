#pragma once
// A list of texts held in one buffer: all the texts back to back and the end
// offset of each. A list of a million addresses then costs their bytes and
// eight more per address, instead of a heap block each: on machines where the
// first touch of a page is dear, the memory a list touches is most of its cost.
//
// Texts are read as views; a view stays valid until the list is next changed.
// The offset type bounds the bytes a list can hold: 64 bits for lists of
// addresses, 32 where millions of tiny texts make the offsets the bulk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/huge_pages.h"

namespace twk_core::util {

template <class Offset>
class BasicTextList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    std::string_view operator*() const { return (*list_)[i_]; }
    std::string_view operator[](difference_type n) const { return (*list_)[i_ + static_cast<std::size_t>(n)]; }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { const_iterator t = *this; ++i_; return t; }
    const_iterator& operator--() { return --i_, *this; }
    const_iterator operator--(int) { const_iterator t = *this; --i_; return t; }
    const_iterator& operator+=(difference_type n) { return i_ += static_cast<std::size_t>(n), *this; }
    const_iterator& operator-=(difference_type n) { return i_ -= static_cast<std::size_t>(n), *this; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

   private:
    friend class BasicTextList;
    const_iterator(const BasicTextList* list, std::size_t i) : list_(list), i_(i) {}
    const BasicTextList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;
  using size_type = std::size_t;

  BasicTextList() = default;
  BasicTextList(std::initializer_list<std::string_view> texts) { assign(texts); }
  // A list written out as strings (tests, small lists); large lists are built
  // with push_back.
  BasicTextList(const std::vector<std::string>& texts) { assign(texts); }  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The bytes of all texts together.
  std::size_t text_bytes() const { return bytes_.size(); }

  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return {bytes_.data() + begin, ends_[i] - begin};
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Whether `more` bytes of text still fit the offsets.
  bool fits(std::size_t more) const { return more <= kMaxBytes - bytes_.size(); }
  // Appends one text; the caller has made sure it fits.
  void push_back(std::string_view text) {
    bytes_.append(text);
    ends_.push_back(static_cast<Offset>(bytes_.size()));
  }
  // Texts [from, to) of `other` appended in order.
  void append(const BasicTextList& other, std::size_t from, std::size_t to) {
    if (from >= to) return;
    const std::size_t first = from == 0 ? 0 : other.ends_[from - 1];
    const std::size_t shift = bytes_.size();
    bytes_.append(other.bytes_, first, other.ends_[to - 1] - first);
    ends_.reserve(ends_.size() + (to - from));
    for (std::size_t i = from; i < to; ++i) ends_.push_back(static_cast<Offset>(other.ends_[i] - first + shift));
  }
  // Room for `texts` texts of `bytes` bytes in all, advised into huge pages.
  void reserve(std::size_t texts, std::size_t bytes = 0) {
    reserve_advised(ends_, texts);
    reserve_advised(bytes_, bytes);
  }
  void clear() {
    bytes_.clear();
    ends_.clear();
  }
  void shrink_to_fit() {
    bytes_.shrink_to_fit();
    ends_.shrink_to_fit();
  }

  // Rewrites the list in place, in order: keep(i, text) gives the part of
  // text i to keep (a view into that text), or nullopt to drop it. keep is
  // called once per text, in order, before anything of text i moves.
  template <class Keep>
  void keep_parts(Keep&& keep);

  friend bool operator==(const BasicTextList& a, const BasicTextList& b) {
    return a.ends_ == b.ends_ && a.bytes_ == b.bytes_;
  }
  friend bool operator==(const BasicTextList& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && std::equal(b.begin(), b.end(), a.begin());
  }

 private:
  static constexpr std::size_t kMaxBytes = std::numeric_limits<Offset>::max();

  template <class Texts>
  void assign(const Texts& texts) {
    std::size_t bytes = 0;
    for (const auto& t : texts) bytes += std::string_view(t).size();
    reserve(texts.size(), bytes);
    for (const auto& t : texts) push_back(t);
  }

  std::string bytes_;
  std::vector<Offset> ends_;
};

using TextList = BasicTextList<std::uint64_t>;

template <class Offset>
template <class Keep>
void BasicTextList<Offset>::keep_parts(Keep&& keep) {
  // Every kept part is no longer than its text and goes no further forward
  // than where its text began, so writing in order never overwrites a text
  // not yet seen.
  std::size_t write = 0;
  std::size_t kept = 0;
  std::size_t begin = 0;
  const std::size_t n = ends_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t end = ends_[i];
    const std::string_view text(bytes_.data() + begin, end - begin);
    const std::optional<std::string_view> part = keep(i, text);
    begin = end;
    if (!part) continue;
    if (!part->empty() && part->data() != bytes_.data() + write) {
      std::char_traits<char>::move(bytes_.data() + write, part->data(), part->size());
    }
    write += part->size();
    ends_[kept++] = static_cast<Offset>(write);
  }
  ends_.resize(kept);
  bytes_.resize(write);
}

}  // namespace twk_core::util
