#pragma once
// A block of bytes taken in whole (an XLS file, the stream inside it): in
// storage that is not cleared before it is filled, and that asks for huge
// pages (huge_pages.h), since a block of many megabytes is touched once, page
// by page, as it is filled.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/util/huge_pages.h"

namespace twk_core::fileparser::xls {

class ByteBlock {
 public:
  ByteBlock() = default;
  // Takes the bytes of a text.
  explicit ByteBlock(std::string bytes) : text_(std::move(bytes)), size_(text_.size()) {}
  // Room for `size` bytes whose content is undefined until written.
  static ByteBlock uninitialized(std::size_t size) {
    ByteBlock b;
    b.raw_.reset(new char[size == 0 ? 1 : size]);
    b.size_ = size;
    util::advise_huge_pages(b.raw_.get(), size);
    return b;
  }

  char* data() { return raw_ ? raw_.get() : text_.data(); }
  const char* data() const { return raw_ ? raw_.get() : text_.data(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data(), size_}; }
  // Keeps only the first `size` bytes (no more than there are).
  void shrink(std::size_t size) {
    if (size < size_) size_ = size;
  }

 private:
  std::string text_;
  std::unique_ptr<char[]> raw_;
  std::size_t size_ = 0;
};

}  // namespace twk_core::fileparser::xls
