#include "desktop/components/settings_save.h"

#include <utility>

#include "desktop/components/settings_save_task.h"
#include "desktop/settings_job.h"
#include "ui/tasks.h"

namespace twk_desktop::components::settings_panel {

using twk_core::error::AppError;
using twk_core::error::ErrorKind;
namespace rt = twk_core::runtime;

rt::Task<void> save_settings_task(SaveJobTask job, twk_ui::Signal<std::optional<AppError>> error, SaveDone on_done) {
  auto outcome = co_await std::move(job);
  bool saved = false;
  if (!outcome) {
    error.set(AppError("settings save failed", ErrorKind::System));
  } else if (!*outcome) {
    error.set(std::move(*outcome).error());
  } else {
    saved = true;
  }
  if (on_done) on_done(saved);
}

void save_settings_from_state(const state::AppState& state, SaveDone on_done) {
  // The job takes its place in the queue of saves now, with the record as the
  // signals hold it now; the task owns copies of everything it touches.
  twk_ui::spawn(save_settings_task(save_settings_job(twk_ui::blocking_executor(), state.settings_record()),
                                   state.error, std::move(on_done)));
}

void save_settings_from_state(const state::AppState& state) { save_settings_from_state(state, SaveDone{}); }

}  // namespace twk_desktop::components::settings_panel
