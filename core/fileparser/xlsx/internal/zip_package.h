#pragma once
// Read access to the parts of a ZIP package through minizip, inflating each
// part in chunks as it is consumed.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error/result.h"

namespace twk_core::fileparser::xlsx::internal {

class ZipPackage {
 public:
  // Receives the inflated bytes of a part, chunk by chunk; false stops reading.
  using Sink = std::function<bool(const char* data, std::size_t size)>;

  // Where a part is inflated to, chunk by chunk: room for the next chunk (none
  // stops reading), then how much of it was filled (0 at the end of the part).
  class Target {
   public:
    virtual ~Target() = default;
    virtual std::span<char> room() = 0;
    virtual void filled(std::size_t size) = 0;
  };

  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  // Opens the archive read from `source`. Failure text: why it is not a readable ZIP archive.
  static Result<std::unique_ptr<ZipPackage>> open(std::unique_ptr<std::istream> source);

  // Whether a part of that name exists (names compare ignoring ASCII case and a leading '/').
  bool has(std::string_view name) const;
  // The inflated size the archive's directory gives for the part (0 when it
  // has none): a hint only, the inflate itself is what counts.
  std::uint64_t stated_size(std::string_view name) const;

  // Inflates the named part into `sink`. Fails when the part is missing, damaged,
  // encrypted, or inflates beyond `max_bytes`. A sink that returns false ends
  // reading without failure; the sink keeps its own reason.
  Result<void> read(std::string_view name, std::uint64_t max_bytes, const Sink& sink);
  // The same into a target's own buffers.
  Result<void> read(std::string_view name, std::uint64_t max_bytes, Target& target);

  // The normalised form under which names are looked up.
  static std::string normalise(std::string_view name);

 private:
  struct Entry {
    std::uint64_t dir_offset;
    std::uint64_t entry_number;
    std::uint64_t stated_size;
  };
  ZipPackage() = default;

  std::unique_ptr<std::istream> source_;
  void* zip_ = nullptr;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace twk_core::fileparser::xlsx::internal
