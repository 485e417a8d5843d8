#pragma once
// Test helper: a private temporary folder, removed with everything in it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace twk_core::fileparser::file_tests {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "twk-files-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes the bytes to a file of that name and returns its path as text.
  std::string write(const std::string& name, std::string_view bytes) const {
    const auto p = path_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

// CSV bodies built from the bytes that matter to the reader, long enough to
// cross several 64-byte blocks, with now and then a character of two to four
// bytes or a byte that is never valid UTF-8.
inline std::vector<std::string> random_bodies(std::size_t count, std::size_t max_size, unsigned seed = 20240611) {
  std::mt19937 rng(seed);
  const std::vector<std::string> atoms = {"a", "b", " ", ",", ";", "\"", "\"\"", "\r", "\n", "\r\n",
                                          "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82"};
  std::vector<std::string> out;
  for (std::size_t k = 0; k < count; ++k) {
    std::string body;
    const std::size_t size = rng() % max_size;
    while (body.size() < size) {
      const std::size_t pick = rng() % 100;
      // Mostly letters and structure; invalid bytes rarely, so that many bodies are valid.
      if (pick < 40) body += atoms[rng() % 3];
      else if (pick < 95) body += atoms[3 + rng() % 7];
      else if (pick < 99) body += atoms[10 + rng() % 3];
      else body += atoms[13 + rng() % 2];
    }
    out.push_back(std::move(body));
  }
  return out;
}

inline std::string fixture_path(const std::string& rel) {
  return std::string(TWK_FIXTURES_DIR) + "/" + rel;
}

}  // namespace twk_core::fileparser::file_tests
