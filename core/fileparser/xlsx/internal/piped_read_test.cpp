#include "core/fileparser/xlsx/internal/piped_read.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "tests/support/temp_dir.h"
#include "tests/support/xlsx_builder.h"

namespace twk_core::fileparser::xlsx::internal {
namespace {

std::unique_ptr<ZipPackage> package_of(const twk_test::TempFile& file) {
  auto zip = ZipPackage::open(std::make_unique<std::ifstream>(file.path(), std::ios::binary));
  EXPECT_TRUE(zip.ok());
  return zip.ok() ? std::move(*zip) : nullptr;
}

// Eleven megabytes that deflate well but not to nothing.
std::string big_part() {
  std::mt19937 rng(3);
  std::string out;
  while (out.size() < (11u << 20)) out += "<c r=\"A" + std::to_string(rng() % 100000) + "\"><v>1</v></c>";
  return out;
}

TEST(ReadPiped, GivesWhatTheDirectReadGivesAndStopsWhenTheSinkDoes) {
  const std::string content = big_part();
  twk_test::TempFile file("big.zip");
  twk_test::write_zip(file.path(), {{"big.xml", content}, {"small.xml", "<a/>"}});
  auto zip = package_of(file);
  ASSERT_TRUE(zip);

  for (const char* part : {"big.xml", "small.xml"}) {
    std::string piped;
    ASSERT_TRUE(read_piped(*zip, part, std::uint64_t{1} << 30, [&](const char* d, std::size_t n) {
                  piped.append(d, n);
                  return true;
                }).ok());
    std::string direct;
    ASSERT_TRUE(zip->read(part, std::uint64_t{1} << 30, [&](const char* d, std::size_t n) {
                  direct.append(d, n);
                  return true;
                }).ok());
    EXPECT_EQ(piped, direct) << part;
  }

  // A sink that stops: nothing more comes, and the package can be read again.
  int calls = 0;
  ASSERT_TRUE(read_piped(*zip, "big.xml", std::uint64_t{1} << 30, [&](const char*, std::size_t) {
                return ++calls < 3;
              }).ok());
  EXPECT_EQ(calls, 3);

  // Past the limit: every chunk up to it, then the direct read's failure.
  std::uint64_t seen = 0;
  Result<void> over = read_piped(*zip, "big.xml", 5u << 20, [&](const char*, std::size_t n) {
    seen += n;
    return true;
  });
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), zip->read("big.xml", 5u << 20, [](const char*, std::size_t) { return true; }).error());
  EXPECT_LE(seen, 5u << 20);
  EXPECT_GT(seen, 4u << 20);

  // A sink that stops right at the limit's chunk sees no failure, as with the direct read.
  EXPECT_TRUE(read_piped(*zip, "big.xml", 5u << 20, [](const char*, std::size_t) { return false; }).ok());
}

}  // namespace
}  // namespace twk_core::fileparser::xlsx::internal
