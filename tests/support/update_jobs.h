#pragma once
// The update check run as a job on a blocking pool, for the update tests that
// check what such a job reports. (The start-up check and the settings panel's
// button make their own jobs: desktop/components/app.cpp, settings_panel.cpp.)
// Header only.
#include <optional>
#include <utility>

#include "core/runtime/spawn_blocking.h"
#include "desktop/update.h"

namespace twk_test {

// check_for_update on the pool (a plain function: the lambda is built outside
// any coroutine frame).
inline twk_core::runtime::Task<twk_core::runtime::JobResult<twk_desktop::UpdateCheckOutcome>> run_update_check(
    twk_core::runtime::Executor pool, twk_desktop::UpdateTransport transport) {
  return twk_core::runtime::spawn_blocking(
      std::move(pool), [transport = std::move(transport)] { return twk_desktop::check_for_update(transport); });
}

// At start-up: the UpdateInfo when one was found; none for every other outcome.
inline twk_core::runtime::Task<std::optional<twk_desktop::UpdateInfo>> startup_update_job(
    twk_core::runtime::Executor pool, twk_desktop::UpdateTransport transport = {}) {
  auto outcome = co_await run_update_check(std::move(pool), std::move(transport));
  if (!outcome || outcome->kind != twk_desktop::UpdateCheckOutcome::Kind::Found) co_return std::nullopt;
  co_return std::move(outcome->info);
}

// On request: the outcome unchanged (a job that ends abnormally is Failed).
inline twk_core::runtime::Task<twk_desktop::UpdateCheckOutcome> update_check_job(
    twk_core::runtime::Executor pool, twk_desktop::UpdateTransport transport = {}) {
  auto outcome = co_await run_update_check(std::move(pool), std::move(transport));
  if (!outcome) co_return twk_desktop::UpdateCheckOutcome::failed();
  co_return std::move(*outcome);
}

}  // namespace twk_test
