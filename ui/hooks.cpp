/*
 * Implements effect scheduling and the page-script helpers of the hooks.
 */
#include "ui/hooks.h"

#include "ui/engine.h"
#include "ui/protocol.h"

namespace twk_ui {

void detail::EffectState::notify() {
  // The queued flag turns repeated notifications into one scheduled run.
  if (!queued) {
    queued = true;
    ui->scheduler().queue_effect(shared_from_this());
  }
}

void eval_script(std::string script) {
  // With no current engine, the script is dropped.
  if (detail::Engine* ui = detail::current_ui()) ui->add_script(std::move(script));
}

std::string focus_script(std::string_view element_id) {
  return "document.getElementById(" + js_string(element_id) + ")?.focus();";
}

}  // namespace twk_ui
