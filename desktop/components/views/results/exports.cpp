#include "desktop/components/views/results/exports.h"

#include <utility>

#include "core/export/jobs.h"
#include "core/util/utf8.h"
#include "desktop/components/focus.h"
#include "desktop/run_choices.h"
#include "ui/tasks.h"

namespace twk_desktop::components::views::results {

namespace rt = twk_core::runtime;
using twk_core::Result;
using twk_core::engine::RunOutcome;
using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_core::export_::ExportFile;
using twk_core::export_::ExportKind;
using twk_core::fileparser::ParseOptions;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

// Clears the busy flag once, however the export ends: at its end, or when its
// frame goes because the view went (cancelled, or never started).
class BusyFlag {
 public:
  explicit BusyFlag(twk_ui::Signal<bool> flag) : flag_(std::move(flag)) {}
  BusyFlag(BusyFlag&& o) noexcept : flag_(std::move(o.flag_)), armed_(std::exchange(o.armed_, false)) {}
  BusyFlag& operator=(BusyFlag&&) = delete;
  ~BusyFlag() { clear(); }
  void clear() {
    if (std::exchange(armed_, false)) flag_.set(false);
  }

 private:
  twk_ui::Signal<bool> flag_;
  bool armed_ = true;
};

AppError export_failure(std::string message) { return AppError(std::move(message), ErrorKind::BadInput); }

// Gives the focus back to the button that started the export. While the export
// ran that button was disabled, so a keyboard user's focus fell to the page.
std::string refocus_trigger_script(std::uint8_t request) {
  return focus::refocus_script(request > static_cast<std::uint8_t>(ExportKind::All) ? kExportCleanedTriggerId
                                                                                    : kExportMoreTriggerId);
}

// The cleaned copy, built on the blocking pool from a copy of the outcome.
rt::Task<Result<ExportFile>> build_cleaned(ExportContext ctx) {
  const auto path = ctx.state.file_path.peek();
  const auto analysis = ctx.state.analysis.peek();
  const auto column = ctx.state.selected_column.peek();
  if (!path || !analysis || !column) co_return export_failure("the checked file is no longer selected");
  // The choices the column read used, when it kept them; the same rule otherwise.
  const ParseOptions options = ctx.state.parse_options.peek().value_or(
      reading_options(*column, *analysis, ctx.state.header_override.peek()));
  std::optional<RunOutcome> outcome = ctx.state.run_result.peek();  // the builder's own copy
  if (!outcome) co_return export_failure("the checked file is no longer selected");
  auto job = co_await twk_core::export_::cleaned_export_job(ctx.blocking, *path, options, std::move(*outcome));
  if (!job) co_return export_failure("the export task failed unexpectedly");
  co_return std::move(*job);
}

// The file of the request: a list built here from the outcome in place, or the cleaned copy.
rt::Task<Result<ExportFile>> build_export(ExportContext ctx, std::uint8_t request) {
  if (request > static_cast<std::uint8_t>(ExportKind::All)) co_return co_await build_cleaned(std::move(ctx));
  co_return ctx.state.run_result.with_peek([request](const std::optional<RunOutcome>& o) {
    return twk_core::export_::build_results_export(*o, static_cast<ExportKind>(request));
  });
}

rt::Task<void> run_export(ExportContext ctx, std::uint8_t request) {
  const bool has_outcome =
      ctx.state.run_result.with_peek([](const std::optional<RunOutcome>& o) { return o.has_value(); });
  if (!has_outcome) co_return;

  Result<ExportFile> built = co_await build_export(ctx, request);
  if (!built.ok()) {
    ctx.state.error.set(std::move(built).error());
    co_return;
  }
  ExportFile file = std::move(built).value();

  platform::FileTypeFilter filter{file.filter_name, {file.filter_extension}};
  std::optional<std::filesystem::path> chosen = co_await ctx.dialogs->save(file.default_name, std::move(filter));
  if (!chosen) co_return;  // dismissed: no status, no error

  const std::string status = saved_status(file, *chosen);
  auto written = co_await twk_core::export_::write_file_job(ctx.blocking, *chosen, std::move(file.data));
  if (!written) {
    ctx.state.error.set(export_failure("the file-save task failed unexpectedly"));
  } else if (*written) {
    ctx.state.error.set(export_failure("could not save the file: " + written->message()));
  } else {
    ctx.export_status.set(status);
  }
}

rt::Task<void> export_results(ExportContext ctx, std::uint8_t request, BusyFlag busy) {
  try {
    co_await run_export(ctx, request);
  } catch (...) {
    // Cancelled with the view: the flag clears as the frame goes.
    if (rt::is_cancellation(std::current_exception())) throw;
    ctx.state.error.set(export_failure("the export task failed unexpectedly"));
  }
  busy.clear();
  // Runs after this step's patches, when the buttons are enabled again.
  twk_ui::eval_script(refocus_trigger_script(request));
}

}  // namespace

const std::vector<ExportChoice>& export_choice_list() {
  static const std::vector<ExportChoice> choices{
      {0, "Valid addresses", "One column: email"},
      {1, "Invalid addresses", "Columns: email, reason"},
      {2, "Everything", "Columns: email, status, reason"},
  };
  return choices;
}

void open_export_choices(const state::AppState& state) { state.export_modal_open.set(true); }

void close_export_choices(const state::AppState& state) { state.export_modal_open.set(false); }

void export_cleaned(const ExportContext& ctx) { launch_export(ctx, kCleanedCopy); }

void choose_export(const ExportContext& ctx, std::uint8_t kind) {
  ctx.state.export_modal_open.set(false);
  twk_ui::eval_script(twk_ui::focus_script(kExportMoreTriggerId));
  launch_export(ctx, kind);
}

void launch_export(const ExportContext& ctx, std::uint8_t request) {
  if (ctx.state.export_in_flight.peek()) return;
  ctx.state.export_in_flight.set(true);
  ctx.export_status.set(std::nullopt);
  twk_ui::spawn(export_results(ctx, request, BusyFlag(ctx.state.export_in_flight)));
}

std::vector<Node> export_choices(const ExportContext& ctx, bool busy) {
  std::vector<Node> rows;
  for (const ExportChoice& choice : export_choice_list()) {
    auto on_choose = [ctx, kind = choice.kind](Event&) { choose_export(ctx, kind); };
    rows.push_back(h("button")
                       .cls("choice-list__item")
                       .flag("disabled", busy)
                       .onclick(std::move(on_choose))
                       .child(h("span").cls("choice-list__name").text(choice.name))
                       .child(h("span").cls("choice-list__hint").text(choice.hint)));
  }
  return rows;
}

std::string saved_file_name(const std::filesystem::path& chosen) {
  const std::filesystem::path last = last_component(chosen);
  if (last.empty()) return "the file";
  return twk_core::util::utf8_lossy(last.native());
}

std::string saved_status(const ExportFile& file, const std::filesystem::path& chosen) {
  return "Saved " + file.summary + " to " + saved_file_name(chosen) + "." + file.note;
}

}  // namespace twk_desktop::components::views::results
