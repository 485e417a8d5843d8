#pragma once
// Temporary folders and files for tests and benchmarks: each made fresh with
// mkdtemp under the system's temporary folder (never a name another process
// could guess or hold), removed with everything in it when the object goes.
#include <filesystem>
#include <string>
#include <string_view>

namespace twk_test {

class TempDir {
 public:
  // Throws std::runtime_error when no folder can be made.
  explicit TempDir(const std::string& prefix = "twk");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

  // Writes the bytes to a file of that name in the folder; its path as text.
  std::string write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// A file of a given name (UTF-8, so names beyond ASCII work too) in a
// temporary folder of its own; nothing is written until write().
class TempFile {
 public:
  explicit TempFile(const std::string& name);

  const std::filesystem::path& path() const { return path_; }
  // The path as UTF-8 text.
  std::string text() const;
  void write(const std::string& bytes) const;

 private:
  TempDir dir_;
  std::filesystem::path path_;
};

}  // namespace twk_test
