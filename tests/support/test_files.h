#pragma once
// The inputs of the file reader tests: the committed fixtures under
// tests/fixtures, and random CSV bodies made of the bytes that matter to the
// reader (its tests compare the reader against a model over many of them).
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace twk_test {

// A committed fixture by its path below tests/fixtures.
inline std::string fixture_path(const std::string& rel) { return std::string(TWK_FIXTURES_DIR) + "/" + rel; }

// A workbook fixture (tests/fixtures/workbook).
inline std::string fixture(const std::string& name) { return fixture_path("workbook/" + name); }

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

}  // namespace twk_test
