#include "desktop/components/views/processing/run_validation.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/channel.h"
#include "core/runtime/oneshot.h"
#include "desktop/run_choices.h"
#include "desktop/view_flow.h"

namespace twk_desktop::components::views::processing {

namespace rt = twk_core::runtime;
namespace asio = boost::asio;
using twk_core::engine::RunOutcome;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;

namespace {

// About a millisecond of copying on a typical machine.
constexpr std::size_t kCopySlice = 8192;

}  // namespace

rt::Task<void> run_validation(ValidationSetup setup) {
  const state::AppState& s = setup.state;
  if (s.batch_running.peek()) co_return;
  // Once the handle is aborted (Cancel, the view's end) nothing more is
  // started or written: a late write would undo Cancel's reset of `progress`,
  // and so would the messages that the run had already queued.
  const auto aborted = [&setup] { return setup.run_handle.abort_requested(); };
  if (aborted()) co_return;

  if (!setup.resolver) {
    s.error.set(AppError("email validation is unavailable: " + setup.resolver.error().message, ErrorKind::System));
    setup.run_status.set(RunStatus::Failed);
    co_return;
  }

  // The run gets a copy of the list (the view keeps showing it). A long list
  // is copied a slice per turn of the interface loop: at once it would hold
  // the loop for tens of milliseconds. An abort ends the copy between slices.
  const std::size_t count = s.parse_result.with_peek([](const auto& parsed) { return parsed ? parsed->emails.size() : 0; });
  s.progress.set({0, count});
  twk_core::util::TextList addresses;
  while (addresses.size() < count) {
    if (!addresses.empty()) {
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      if (aborted()) co_return;
    }
    const bool same_list = s.parse_result.with_peek([&](const auto& parsed) {
      if (!parsed || parsed->emails.size() != count) return false;
      if (addresses.empty()) addresses.reserve(count, parsed->emails.text_bytes());
      addresses.append(parsed->emails, addresses.size(), std::min(addresses.size() + kCopySlice, count));
      return true;
    });
    if (!same_list) co_return;  // the list went (the view is on its way out)
  }
  const std::size_t workers = effective_worker_count(s.worker_count.peek());
  const bool smtp_check = s.smtp_check.peek();

  auto [tick_tx, tick_rx] = rt::unbounded_channel<Tick>();
  auto [outcome_tx, outcome_rx] = rt::oneshot<RunOutcome>();
  try {
    // Under an aborted handle the run never takes a step.
    setup.start_run(RunRequest{std::move(addresses), *setup.resolver, std::move(outcome_tx), workers,
                               std::move(tick_tx), smtp_check},
                    setup.run_handle);
  } catch (...) {
    // Nothing started: the senders went with the request.
  }

  for (;;) {
    std::optional<Tick> tick = co_await tick_rx.recv();
    if (aborted()) co_return;
    if (!tick) break;
    const Tick::Progress* p = tick->as_progress();
    if (!p) break;  // Finished
    s.progress.set({p->done, p->total});
  }

  std::optional<RunOutcome> outcome = co_await outcome_rx.recv();
  if (aborted()) co_return;
  if (!outcome) {
    s.error.set(AppError("validation task ended unexpectedly", ErrorKind::System));
    setup.run_status.set(RunStatus::Failed);
    co_return;
  }
  const std::uint64_t total = outcome->total;
  s.progress.set({total, total});
  s.run_result.set(std::move(*outcome));
  setup.run_status.set(RunStatus::Finished);
  s.view.set(next_view(state::View::Processing, StageResult::validated()).view);
}

}  // namespace twk_desktop::components::views::processing
