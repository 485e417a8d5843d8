#include "desktop/components/settings_panel.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/runtime/spawn_blocking.h"
#include "core/util/unicode.h"
#include "desktop/components/app_deps.h"
#include "desktop/components/button.h"
#include "desktop/components/input.h"
#include "desktop/components/modal.h"
#include "desktop/components/segmented.h"
#include "desktop/components/settings_save.h"
#include "desktop/components/switch.h"
#include "desktop/run_choices.h"
#include "desktop/state.h"
#include "desktop/update.h"
#include "desktop/web_pages.h"
#include "ui/hooks.h"

namespace twk_desktop::components::settings_panel {

using button::Button;
using button::ButtonProps;
using button::ButtonSize;
using button::ButtonVariant;
using state::AppState;
using state::Theme;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;
using twk_ui::Signal;
namespace rt = twk_core::runtime;

namespace {

constexpr const char* kReturnFocusId = "settings-trigger";
constexpr std::uint64_t kMinWorkerCount = 1;

// The update-check coroutine's message: one request, no content.
struct UpdateCheckRequest {};

using UpdateCheck = std::function<UpdateCheckOutcome()>;

// An unsigned 64-bit decimal: one optional "+", then ASCII digits only.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Takes the requests one at a time; the status and the flag change only here
// (and through the dialog's close, which puts the status back to Idle).
rt::Task<void> settings_update_check_task(rt::UnboundedReceiver<UpdateCheckRequest> rx, AppState state,
                                          Signal<UpdateCheckStatus> update_status, Signal<bool> update_checking,
                                          UpdateCheck check) {
  while (co_await rx.recv()) {
    update_status.set(UpdateCheckStatus::checking());
    const auto outcome = co_await rt::spawn_blocking(twk_ui::blocking_executor(), check);
    auto next = UpdateCheckStatus::failed();
    if (outcome && outcome->kind == UpdateCheckOutcome::Kind::None) {
      next = UpdateCheckStatus::up_to_date();
    } else if (outcome && outcome->kind == UpdateCheckOutcome::Kind::Found && outcome->info) {
      state.update_info.set(*outcome->info);
      next = UpdateCheckStatus::available(outcome->info->version);
    }
    update_status.set(std::move(next));
    update_checking.set(false);
  }
}

void settings_download_task(std::string url, std::shared_ptr<const UrlOpener> opener) {
  twk_ui::spawn([url = std::move(url), opener = std::move(opener)]() -> twk_ui::Task<void> {
    (void)co_await open_url_job(twk_ui::blocking_executor(), url, opener);
  });
}

// --- markup ---

Node row_label(std::string text, std::optional<std::string> id = std::nullopt) {
  return h("span").attr("id", std::move(id)).cls("settings-row__label").text(std::move(text));
}

Node settings_row(std::vector<Node> text, Node control) {
  return h("div")
      .cls("settings-row")
      .child(h("div").cls("settings-row__text").children(std::move(text)))
      .child(std::move(control));
}

Node settings_group(const char* heading_id, const char* heading, std::vector<Node> rows) {
  return h("section")
      .cls("settings-group")
      .attr("aria-labelledby", heading_id)
      .child(h("h3").id(heading_id).cls("settings-group__title").text(heading))
      .child(h("div").cls("settings-group__body").children(std::move(rows)));
}

Node stepper_button(const char* label, const char* text, bool disabled, twk_ui::EventHandler onclick) {
  return h("button")
      .cls("stepper__btn")
      .attr("type", "button")
      .attr("aria-label", label)
      .flag("disabled", disabled)
      .onclick(std::move(onclick))
      .text(text);
}

Node ghost_button(const char* label, std::optional<std::string> id, bool disabled, twk_ui::EventHandler onclick) {
  return twk_ui::component(
      Button, ButtonProps{twk_ui::text(label), std::move(id), std::move(onclick), ButtonVariant::Ghost, ButtonSize::Md,
                          disabled});
}

}  // namespace

std::optional<std::string> update_status_text(const UpdateCheckStatus& status) {
  switch (status.kind) {
    case UpdateCheckStatus::Kind::UpToDate: return std::string("You're up to date.");
    case UpdateCheckStatus::Kind::Available: {
      std::string text = "Version ";
      text += status.version;
      text += " is available.";
      return text;
    }
    case UpdateCheckStatus::Kind::Failed: return std::string("Couldn't reach the update server. Try again later.");
    case UpdateCheckStatus::Kind::Idle:
    case UpdateCheckStatus::Kind::Checking: break;
  }
  return std::nullopt;
}

WorkerCountEntry worker_count_from_text(std::string_view text) {
  const std::string_view trimmed = twk_core::util::trim_white_space(text);
  const auto number = parse_count(trimmed);
  std::size_t count = kDefaultWorkerCount;
  if (number) count = static_cast<std::size_t>(std::clamp<std::uint64_t>(*number, kMinWorkerCount, kMaxWorkerCount));
  WorkerCountEntry entry{count, std::nullopt};
  const std::string canonical = std::to_string(count);
  if (canonical != trimmed) {
    std::string note = "Using ";
    note += canonical;
    note += "; the range is 1 to 64.";
    entry.note = std::move(note);
  }
  return entry;
}

Node SettingsPanel() {
  auto state = twk_ui::use_context<AppState>();
  auto deps = twk_ui::use_context<app::AppDeps>();
  auto worker_note = twk_ui::use_signal([] { return std::optional<std::string>(); });
  auto save_status = twk_ui::use_signal([] { return std::string(); });
  auto update_status = twk_ui::use_signal([] { return UpdateCheckStatus::idle(); });
  auto update_checking = twk_ui::use_signal([] { return false; });
  // The number of the latest change, so that only the save which set "Saved"
  // takes it back when it fails.
  auto& latest_change = twk_ui::use_hook([] { return std::make_shared<std::uint64_t>(0); });
  // init_update_check_coroutine: the one channel of update requests, for the window's life.
  auto update_requests = twk_ui::use_coroutine<UpdateCheckRequest>(
      [state, update_status, update_checking, check = deps.check_for_update](
          rt::UnboundedReceiver<UpdateCheckRequest> rx) {
        return settings_update_check_task(std::move(rx), state, update_status, update_checking, check);
      });

  const bool open = state.settings_panel_open.get();

  // Starts the save of the signals as they are now; "Saved" is the caller's next step.
  auto save_change = [state, save_status, latest = latest_change] {
    const std::uint64_t change = ++*latest;
    save_settings_from_state(state, [save_status, latest, change](bool saved) {
      if (!saved && *latest == change && save_status.peek() == "Saved") save_status.set(std::string());
    });
  };
  auto close_settings_panel = [state, save_status, update_status] {
    save_status.set(std::string());
    update_status.set(UpdateCheckStatus::idle());
    state.settings_panel_open.set(false);
    twk_ui::eval_script(twk_ui::focus_script(kReturnFocusId));
  };

  Node body = twk_ui::empty();
  Node footer = twk_ui::empty();
  if (open) {
    // The shown count; the steppers step from this render's value.
    const std::size_t n = effective_worker_count(state.worker_count.get());
    const auto note = worker_note.get();
    const auto status = update_status.get();
    const bool checking = update_checking.get();

    auto on_theme_change = [state, save_change, save_status](std::size_t index) {
      state.theme.set(index == 1 ? Theme::Dark : Theme::Light);
      save_change();
      save_status.set("Saved");
    };
    auto on_smtp_check_change = [state, save_change, save_status](bool value) {
      state.smtp_check.set(value);
      save_change();
      save_status.set("Saved");
    };
    auto on_worker_count_input = [state, save_change, save_status, worker_note](Event& e) {
      auto entry = worker_count_from_text(e.value);
      state.worker_count.set(entry.count);
      save_change();
      worker_note.set(std::move(entry.note));
      save_status.set("Saved");
    };
    auto step_to = [state, save_change, save_status, worker_note](std::uint64_t count) {
      state.worker_count.set(count);
      save_change();
      worker_note.set(std::nullopt);
      save_status.set("Saved");
    };
    auto step_worker_count_down = [step_to, n](Event&) { step_to(std::max<std::uint64_t>(n - 1, kMinWorkerCount)); };
    auto step_worker_count_up = [step_to, n](Event&) { step_to(std::min<std::uint64_t>(n + 1, kMaxWorkerCount)); };
    // Reads the flag at click time: a second click before the first render sends nothing.
    auto check_for_updates_click = [update_checking, update_requests](Event&) {
      if (update_checking.peek()) return;
      update_checking.set(true);
      update_requests.send(UpdateCheckRequest{});
    };
    auto open_help_from_settings = [state, save_status](Event&) {
      save_status.set(std::string());
      state.settings_panel_open.set(false);
      state.help_panel_open.set(true);
    };

    Node update_button = twk_ui::empty();
    if (status.kind == UpdateCheckStatus::Kind::Available) {
      const auto info = state.update_info.get();
      auto download_update_click = [url = info ? std::optional(info->url) : std::nullopt,
                                    opener = deps.url_opener](Event&) {
        if (url) settings_download_task(*url, opener);
      };
      update_button = twk_ui::component(Button, ButtonProps{twk_ui::text("Download update"), std::nullopt,
                                                            std::move(download_update_click), ButtonVariant::Primary,
                                                            ButtonSize::Md, false});
    } else {
      update_button = ghost_button(checking ? "Checking\u2026" : "Check for updates",
                                   std::string("settings-update-check"), checking, std::move(check_for_updates_click));
    }

    std::vector<Node> worker_hint;
    if (note) worker_hint.push_back(h("span").cls("is-invalid").text(*note + " "));
    worker_hint.push_back(twk_ui::text("How many addresses are checked at the same time. 10 suits most connections."));

    std::vector<Node> about_text{row_label("Tarnwick " + std::string(APP_VERSION))};
    if (auto line = update_status_text(status)) {
      about_text.push_back(h("p").cls("settings-row__hint").attr("aria-live", "polite").text(std::move(*line)));
    }

    body = h("div").cls("settings").children({
        settings_group(
            "settings-appearance", "Appearance",
            {settings_row({row_label("Theme")},
                          twk_ui::component(segmented::SegmentedControl,
                                            segmented::SegmentedControlProps{
                                                {{"light", "Light"}, {"dark", "Dark"}},
                                                "Theme",
                                                state.theme.get() == Theme::Dark ? std::size_t{1} : std::size_t{0},
                                                std::move(on_theme_change)}))}),
        settings_group(
            "settings-checking", "Checking",
            {settings_row({row_label("Mailbox check (SMTP)", std::string("smtp-check-label")),
                           h("p").cls("settings-row__hint")
                               .text("Asks each domain's own mail server whether the mailbox exists. No email is "
                                     "sent and nothing goes to a third party. If your network blocks port 25, DNS "
                                     "checks are used instead.")},
                          twk_ui::component(switch_::Switch,
                                            switch_::SwitchProps{"smtp-check-label", state.smtp_check.get(),
                                                                 std::move(on_smtp_check_change)})),
             settings_row(
                 {row_label("Parallel checks", std::string("worker-count-label")),
                  h("p").cls("settings-row__hint").children(std::move(worker_hint))},
                 h("div").cls("stepper").children({
                     stepper_button("Fewer parallel checks", "\u2212", n < 2, std::move(step_worker_count_down)),
                     twk_ui::component(input::Input,
                                       input::InputProps{"worker-count-input", "Parallel checks", std::to_string(n),
                                                         "10", "", std::move(on_worker_count_input), true,
                                                         note ? input::InputVariant::Error
                                                              : input::InputVariant::Default}),
                     stepper_button("More parallel checks", "+", n >= kMaxWorkerCount, std::move(step_worker_count_up)),
                 }))}),
        settings_group("settings-about", "About",
                       {settings_row(std::move(about_text), std::move(update_button)),
                        settings_row({row_label("Help")}, h("button")
                                                              .cls("btn btn--ghost btn--md")
                                                              .attr("type", "button")
                                                              .attr("aria-haspopup", "dialog")
                                                              .onclick(std::move(open_help_from_settings))
                                                              .text("Open Help"))}),
    });

    footer = twk_ui::fragment({
        h("span").cls("modal-footer__status").attr("aria-live", "polite").text(save_status.get()),
        ghost_button("Done", std::nullopt, false, [close_settings_panel](Event&) { close_settings_panel(); }),
    });
  }

  return twk_ui::component(modal::Modal, modal::ModalProps{std::move(body), std::move(footer), "settings-panel",
                                                           "Settings", std::string(kReturnFocusId),
                                                           close_settings_panel, open, false});
}

}  // namespace twk_desktop::components::settings_panel
