#include "ui/scope.h"

#include <cassert>
#include <stdexcept>

#include "ui/engine.h"
#include "ui/tasks.h"

namespace twk_ui::detail {

std::weak_ptr<Scope> running_scope() {
  Scope* s = current().scope;
  return s ? s->weak_from_this() : std::weak_ptr<Scope>();
}

RunInScope::RunInScope(const std::weak_ptr<Scope>& scope) {
  auto& c = current();
  saved_scope_ = c.scope;
  saved_observer_ = c.observer;
  saved_ref_ = std::move(c.observer_ref);
  scope_ = scope.lock();
  if (scope_ && scope_->mounted) c.scope = scope_.get();
  c.observer = nullptr;
  c.observer_ref.reset();
}

RunInScope::~RunInScope() {
  auto& c = current();
  c.scope = saved_scope_;
  c.observer = saved_observer_;
  c.observer_ref = std::move(saved_ref_);
}

Scope::Scope(Engine* u, Scope* p) : ui(u), parent(p), depth(p ? p->depth + 1 : 0) {}

Scope::~Scope() = default;

void Scope::notify() {
  if (mounted) ui->scheduler().mark_dirty(this);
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
  if (!tasks) return;
  for (auto& t : tasks->handles) t.abort();
  tasks->handles.clear();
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
