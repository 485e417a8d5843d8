#pragma once
// A whole file's bytes, for tests that check what was written.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace twk_test {

// The file's bytes; empty when it cannot be opened.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace twk_test
