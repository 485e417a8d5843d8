#include "core/fileparser/hash_index.h"

#include <gtest/gtest.h>

#include <string>

namespace twk_core::fileparser {
namespace {

TEST(HashIndex, EqualHashesAreToldApartByTheCaller) {
  // Every entry under one hash: lookups walk the probe run and ask the caller.
  std::vector<int> entries;
  HashIndex index;
  for (int i = 0; i < 200; ++i) {
    entries.push_back(i);
    index.insert(42, entries.size() - 1);
  }
  EXPECT_EQ(index.size(), 200u);
  EXPECT_EQ(index.find(42, [&](std::size_t e) { return entries[e] == 150; }), 150u);
  EXPECT_EQ(index.find(42, [&](std::size_t e) { return entries[e] == 999; }), HashIndex::npos);
  EXPECT_EQ(index.find(7, [](std::size_t) { return true; }), HashIndex::npos);
  EXPECT_EQ(HashIndex{}.find(42, [](std::size_t) { return true; }), HashIndex::npos);
}

TEST(HashIndex, HashesAlikeInTheirLowHalfSurviveGrowth) {
  // The slots keep only the low half of a hash; entries whose hashes differ
  // only above it must still be found, before and after the table grows.
  HashIndex index;
  for (std::uint64_t i = 0; i < 300; ++i) index.insert((i << 32) | 42, i);
  for (std::size_t want : {0u, 151u, 299u}) {
    EXPECT_EQ(index.find((std::uint64_t{want} << 32) | 42, [&](std::size_t e) { return e == want; }), want);
  }
  EXPECT_EQ(index.find(43, [](std::size_t) { return true; }), HashIndex::npos);
}

TEST(TextSet, InsertAndContainsThroughGrowth) {
  TextSet set;
  for (int i = 0; i < 10000; ++i) EXPECT_TRUE(set.insert("key" + std::to_string(i)));
  EXPECT_FALSE(set.insert("key77"));
  EXPECT_EQ(set.size(), 10000u);
  for (int i = 0; i < 10000; i += 997) EXPECT_TRUE(set.contains("key" + std::to_string(i)));
  EXPECT_FALSE(set.contains("key10000"));
  EXPECT_FALSE(set.contains(""));
}

}  // namespace
}  // namespace twk_core::fileparser
