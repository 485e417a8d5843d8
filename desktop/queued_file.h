#pragma once
// Entries of the multi-file queue and their stages.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/records/records.h"

namespace twk_desktop {

struct FileStatus {
  enum class Kind : std::uint8_t {
    Pending = 0,
    Analyzing = 1,
    Parsing = 2,
    Validating = 3,
    Complete = 4,
    Skipped = 5,  // the one stage with data: why the file could not be checked
    Error = 6,
  };

  Kind kind = Kind::Pending;
  std::string reason;  // Skipped only

  FileStatus() = default;
  FileStatus(Kind k) : kind(k) {}  // NOLINT(implicit): a bare stage reads naturally
  static FileStatus skipped(std::string why) {
    FileStatus s(Kind::Skipped);
    s.reason = std::move(why);
    return s;
  }

  // Complete, Skipped and Error: later passes leave the entry alone.
  [[nodiscard]] bool is_final() const {
    return kind == Kind::Complete || kind == Kind::Skipped || kind == Kind::Error;
  }

  friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

struct QueuedFile {
  std::filesystem::path path;  // the operating system's form, unchanged
  std::string name;            // last component as text, invalid parts as U+FFFD
  // Shared and never changed once stored, so copying the queue does not copy outcomes.
  std::shared_ptr<const twk_core::engine::RunOutcome> outcome;
  FileStatus status;

  // A Pending entry without outcome.
  static QueuedFile make(std::filesystem::path path);

  friend bool operator==(const QueuedFile& a, const QueuedFile& b) {
    const bool same_outcome = a.outcome == b.outcome || (a.outcome && b.outcome && *a.outcome == *b.outcome);
    return a.path == b.path && a.name == b.name && same_outcome && a.status == b.status;
  }
};

// The last component of a path ("." steps ignored), empty when there is none
// (a root, an empty path, or one that ends in "..").
std::filesystem::path last_component(const std::filesystem::path& path);

}  // namespace twk_desktop
