/*
 * Checks that the start-up settings come through unchanged on success and fall back to the
 * defaults when the loader returns an error or throws.
 */
#include "desktop/host/entry.h"

#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

namespace twk_desktop::host {
namespace {

Result<SettingsData> dark_settings() { return SettingsData{"dark", 4, false}; }
Result<SettingsData> failing() { return AppError("failed to read settings.json: Input/output error", twk_core::ErrorKind::System); }
// A bad_alloc and an arbitrary runtime_error show that the catch-all covers any exception type.
Result<SettingsData> out_of_memory() { throw std::bad_alloc(); }
Result<SettingsData> throwing() { throw std::runtime_error("anything at all"); }

TEST(StartUpSettings, AnyFailureEndsInTheDefaults) {
  EXPECT_EQ(load_settings_or_defaults(&dark_settings), (SettingsData{"dark", 4, false}));
  for (auto* load : {&failing, &out_of_memory, &throwing})
    EXPECT_EQ(load_settings_or_defaults(load), SettingsData::defaults());
}

}  // namespace
}  // namespace twk_desktop::host
