#include "ui/scope.h"

#include <cassert>
#include <stdexcept>

#include "ui/ui.h"

namespace twk_ui::detail {

void Scope::notify() {
  if (mounted) ui->mark_dirty(this);
}

void Scope::hook_order_broken() {
  // Hooks must be called in the same order on every render; a different hook
  // at a known position restarts the hooks from there.
  assert(false && "hook called out of order");
}

void Scope::check_rendering() const {
  if (!rendering) throw std::logic_error("twk_ui: hooks may only be called while the component renders");
}

void Scope::abort_tasks() {
  for (auto& t : tasks) t.abort();
  tasks.clear();
}

void Scope::release() {
  mounted = false;
  abort_tasks();
  // Later hooks may refer to earlier ones: drop them newest first.
  while (!hooks.empty()) hooks.pop_back();
  contexts.clear();
  cells.clear();
  component.reset();
}

}  // namespace twk_ui::detail
