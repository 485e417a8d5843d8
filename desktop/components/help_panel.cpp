/*
 * Builds the help dialog as a Modal with fixed explanatory text, plus a footer holding a link to
 * the product site and a Done button. HelpPanel reads the open flag from the application state and
 * the URL opener from the dependencies, both by context. A single close action clears the flag and
 * returns focus to the trigger button. Done calls it directly, and the Modal receives it as
 * onclose. The body is only built while the panel is open.
 */
#include "desktop/components/help_panel.h"

#include <string>
#include <vector>

#include "desktop/components/app_deps.h"
#include "desktop/components/button.h"
#include "desktop/components/modal.h"
#include "desktop/state.h"
#include "desktop/web_pages_job.h"
#include "ui/tasks.h"

namespace twk_desktop::components::help_panel {

using button::Button;
using button::ButtonProps;
using button::ButtonSize;
using button::ButtonVariant;
using twk_ui::Event;
using twk_ui::h;
using twk_ui::Node;

namespace {

// The close action and the Modal's return focus both use this id, so they send the focus to the
// same button.
constexpr const char* kReturnFocusId = "help-trigger";

// Small builders that keep the type classes the same across all sections.
Node heading(const char* text) { return h("h3").cls("type-heading").text(text); }
Node paragraph(const char* text) { return h("p").cls("type-body").text(text); }

// Wraps one section's content; sections appear inside the help container in the order they are
// added.
Node help_section(std::vector<Node> content) { return h("section").cls("help__section").children(std::move(content)); }

Node help_body() {
  std::vector<Node> steps;
  // Each step becomes one list item of plain text, in the order written; the ordered list supplies
  // the numbers.
  for (const char* step : {
           "Drop a CSV, XLSX or XLS file on the window, or click Choose file.",
           "Check the email column. Tarnwick picks the likeliest one; click any column header to use a different one.",
           "Run the check. Every address gets a format check and a DNS lookup for its domain's mail servers.",
           "Export a cleaned copy of your file: the same columns, without the rows whose address is invalid. Other "
           "exports give you just the addresses, or every address with the reason it failed.",
       }) {
    steps.push_back(h("li").text(step));
  }
  // Four sections in order: the numbered steps, then three sections of paragraphs (two, one and
  // one).
  return h("div")
      .cls("help")
      .child(help_section({heading("Checking a list"), h("ol").cls("help__steps").children(std::move(steps))}))
      .child(help_section({
          heading("What does the mailbox check do?"),
          paragraph("After the format and DNS checks, Tarnwick connects to each domain's own mail server, asks "
                    "whether the mailbox exists, and hangs up before any email is sent. Your list never goes to "
                    "Tarnwick or any other third party."),
          paragraph("An address is only marked invalid when the server clearly says the mailbox doesn't exist, is "
                    "disabled, or is full. Catch-all domains and unclear answers are kept. Many home internet "
                    "providers block outgoing port 25; when that happens Tarnwick tells you and uses DNS checks "
                    "only. You can turn the check off in Settings."),
      }))
      .child(help_section({
          heading("What leaves this computer"),
          paragraph("Your file is read and checked here. The list itself is never uploaded. Tarnwick makes "
                    "ordinary DNS lookups (the same kind your email app makes), talks to the mail servers above if "
                    "the mailbox check is on."),
      }))
      .child(help_section({
          heading("Supported files"),
          paragraph("CSV and XLSX work fully. Older XLS files are read as well as possible. If a sheet looks "
                    "wrong, save it as XLSX or CSV and try again."),
      }));
}

}  // namespace

Node HelpPanel() {
  auto state = twk_ui::use_context<state::AppState>();
  auto deps = twk_ui::use_context<app::AppDeps>();

  // Every way of closing ends here, so focus always goes back to the title bar's button.
  auto close_help_panel = [open = state.help_panel_open] {
    open.set(false);
    // As the tests show, the script uses optional chaining, so a missing trigger element is
    // skipped without error.
    twk_ui::eval_script(twk_ui::focus_script(kReturnFocusId));
  };
  // The browser opens the page; the panel stays as it is whatever the job reports.
  auto open_product_site = [opener = deps.url_opener](Event&) {
    // The job runs as a spawned task on the blocking executor, so the click handler returns at
    // once; its result is discarded.
    twk_ui::spawn([opener]() -> twk_ui::Task<void> {
      (void)co_await open_home_page_job(twk_ui::blocking_executor(), opener);
    });
  };

  // The link is a button of type button, so it submits no form, and its text is SITE_HOST. The
  // spacer span sits between the link and Done.
  Node footer = twk_ui::fragment({
      h("button").cls("link").attr("type", "button").onclick(std::move(open_product_site)).text(std::string(SITE_HOST)),
      h("span").cls("modal-footer__spacer"),
      twk_ui::component(Button, ButtonProps{.children = twk_ui::text("Done"),
                                            .onclick = [close_help_panel](Event&) { close_help_panel(); },
                                            .variant = ButtonVariant::Ghost}),
  });

  // While closed, the body is empty, so the help text is not built or mounted until the panel
  // opens.
  const bool open = state.help_panel_open.get();
  // The id prefixes the element ids the tests look up (help-panel-panel, -title, -body). wide adds
  // the wide panel class, and body_focusable lets the body take the focus on opening.
  return twk_ui::component(modal::Modal, modal::ModalProps{.children = open ? help_body() : twk_ui::empty(),
                                                           .footer = std::move(footer),
                                                           .id = "help-panel",
                                                           .title = "How Tarnwick works",
                                                           .return_focus_id = std::string(kReturnFocusId),
                                                           .onclose = close_help_panel,
                                                           .open = open,
                                                           .wide = true,
                                                           .body_focusable = true});
}

}  // namespace twk_desktop::components::help_panel
