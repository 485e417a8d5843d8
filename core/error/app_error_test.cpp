/*
 * Tests AppError and Result: the text form, the fixed byte of each kind, deep copying of details,
 * and the value or error states of Result, including its void form.
 */
#include "core/error/app_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/error/result.h"

namespace twk_core::error {
namespace {

TEST(AppError, TextFormIsTheMessageAlone) {
  // A message that ends in a colon with nothing after it stays exactly as given, and details start
  // empty.
  AppError e("failed to init system resolver: ", ErrorKind::System);
  EXPECT_EQ(e.text(), "failed to init system resolver: ");
  EXPECT_FALSE(e.details.has_value());
  EXPECT_EQ(static_cast<int>(e.kind), 5);
}

TEST(AppError, KindCodesAreTheStoredBytes) {
  EXPECT_EQ(static_cast<int>(ErrorKind::FileAccess), 0);
  EXPECT_EQ(static_cast<int>(ErrorKind::BadInput), 1);
  EXPECT_EQ(static_cast<int>(ErrorKind::NoData), 2);
  EXPECT_EQ(static_cast<int>(ErrorKind::System), 5);
  EXPECT_EQ(sizeof(ErrorKind), 1u);
}

// Growing the copy's array leaves the original with two elements, so a copy holds its own JSON
// rather than sharing the original's.
TEST(AppError, CopyIsDeepAndEqualFieldByField) {
  AppError e("File not found: a.csv", ErrorKind::FileAccess);
  e.details = nlohmann::json{{"path", "a.csv"}, {"n", {1, 2}}};
  AppError copy = e;
  EXPECT_EQ(copy, e);
  copy.details->at("n").push_back(3);
  EXPECT_NE(copy, e);
  EXPECT_EQ(e.details->at("n").size(), 2u);
}

TEST(AppError, WrappingWritesTheTextFormBehindANewPrefix) {
  AppError inner("failed to init system resolver: no servers", ErrorKind::System);
  AppError outer("email validation is unavailable: " + inner.text(), ErrorKind::System);
  EXPECT_EQ(outer.text(),
            "email validation is unavailable: failed to init system resolver: no servers");
}

TEST(Result, HoldsValueOrError) {
  Result<int> ok = 3;
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 3);
  Result<int> bad = AppError("No data found in file", ErrorKind::NoData);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "No data found in file");
  // A default Result<void> holds no error, so it counts as success.
  Result<void> v;
  EXPECT_TRUE(v.ok());
  Result<void> verr = AppError("x", ErrorKind::BadInput);
  EXPECT_FALSE(verr.ok());
}

}  // namespace
}  // namespace twk_core::error
