#include "ui/signal.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "ui/engine.h"
#include "ui/scope.h"

namespace twk_ui::detail {

void check_ui_thread(std::thread::id owner) {
  if (std::this_thread::get_id() != owner) {
    std::fputs("twk_ui: a signal was used off the interface thread\n", stderr);
    std::abort();
  }
}

CellBase::CellBase(Engine* u) : ui(u), thread(u ? u->thread() : std::this_thread::get_id()) {}

void CellBase::track() {
  auto& cur = current();
  Observer* obs = cur.observer;
  if (!obs) return;
  // Already subscribed by this run. The raw pointer alone is not enough: a new
  // observer may sit where a dead one was, so the old entry must still live.
  if (!subs_.empty() && subs_.back().raw == obs && subs_.back().epoch == obs->epoch &&
      !subs_.back().observer.expired()) {
    return;
  }
  if (subs_.size() >= compact_at_) {
    std::erase_if(subs_, [](const Subscription& s) {
      auto o = s.observer.lock();
      return !o || o->epoch != s.epoch;
    });
    compact_at_ = std::max<std::size_t>(16, subs_.size() * 2);
  }
  subs_.push_back(Subscription{cur.observer_ref, obs, obs->epoch});
}

void CellBase::changed() {
  if (ui) ui->scheduler().signal_written();
  // Every subscriber re-runs and subscribes again, so the list starts afresh.
  auto subs = std::move(subs_);
  subs_.clear();
  compact_at_ = 16;
  for (auto& s : subs) {
    auto o = s.observer.lock();
    if (o && o->epoch == s.epoch) o->notify();
  }
}

Engine* current_ui() { return current().ui; }

Engine* adopt_cell(std::shared_ptr<CellBase> cell) {
  Engine* ui = current().ui;
  if (!ui) throw std::logic_error("twk_ui: a signal needs a running interface");
  auto& scope = current_scope();
  if (scope.mounted) scope.cells.push_back(std::move(cell));
  return ui;
}

Current& current() {
  thread_local Current c;
  return c;
}

Scope& current_scope() {
  auto& c = current();
  if (c.scope) return *c.scope;
  if (!c.ui) throw std::logic_error("twk_ui: no interface is running on this thread");
  return c.ui->root_scope();
}

}  // namespace twk_ui::detail
