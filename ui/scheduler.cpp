#include "ui/scheduler.h"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "ui/engine.h"
#include "ui/hooks.h"

namespace twk_ui::detail {

namespace {
// Effects that keep writing end the step after this many passes.
constexpr int kMaxPasses = 64;
}  // namespace

void Scheduler::mark_dirty(Scope* scope) {
  if (!scope->dirty) {
    scope->dirty = true;
    dirty_.push_back(scope->weak_from_this());
  }
  schedule();
}

void Scheduler::queue_effect(std::shared_ptr<EffectState> effect) {
  effects_.push_back(std::move(effect));
  schedule();
}

void Scheduler::schedule() {
  if (flush_posted_ || flushing_) return;
  flush_posted_ = true;
  boost::asio::post(engine_.executor(), [this, alive = engine_.alive_token()] {
    auto a = alive.lock();
    if (a && *a) flush();
  });
}

void Scheduler::signal_written() {
  if (render_depth_ > 0) render_wrote_ = true;
  if (!deferred_dirty_.empty() || !deferred_effects_.empty()) schedule();
}

void Scheduler::flush(bool first_pass_wrote) {
  if (flushing_) return;
  flushing_ = true;
  flush_posted_ = false;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{flushing_};
  {
    CurrentGuard guard(&engine_, nullptr, nullptr);
    take_deferred();
    if (!run_passes(first_pass_wrote)) hold_back();
    engine_.commit();
  }
  flushing_ = false;
  if (!dirty_.empty() || !effects_.empty() || engine_.has_output()) schedule();
}

// Renders and runs effects until nothing is left; false when the step stalled.
bool Scheduler::run_passes(bool extra_pass_used) {
  for (int passes = 1; !dirty_.empty() || !effects_.empty(); ++passes) {
    if (passes > kMaxPasses) return false;
    render_wrote_ = false;
    render_dirty();
    const bool wrote_in_render = render_wrote_;
    run_effects();
    if (wrote_in_render) {
      // A write during render earns one more pass; later ones wait for the next step.
      if (extra_pass_used) return false;
      extra_pass_used = true;
    }
  }
  return true;
}

void Scheduler::render_dirty() {
  auto list = std::move(dirty_);
  dirty_.clear();
  std::vector<std::shared_ptr<Scope>> scopes;
  scopes.reserve(list.size());
  for (auto& w : list) {
    if (auto s = w.lock(); s && s->mounted && s->dirty) scopes.push_back(std::move(s));
  }
  std::stable_sort(scopes.begin(), scopes.end(), [](const auto& a, const auto& b) { return a->depth < b->depth; });
  for (auto& s : scopes) {
    // A parent's render may have rendered or unmounted it already.
    if (s->mounted && s->dirty) engine_.diff().render_scope(*s, kAppend, false);
  }
}

void Scheduler::run_effects() {
  auto list = std::move(effects_);
  effects_.clear();
  for (auto& w : list) {
    auto e = w.lock();
    if (!e) continue;
    e->queued = false;
    auto owner = e->owner.lock();
    if (!owner || !owner->mounted || !e->fn) continue;
    ++e->epoch;
    CurrentGuard guard(&engine_, owner.get(), e);
    try {
      e->fn();
    } catch (...) {
      // As with handlers: an effect's failure stays inside it.
    }
  }
}

void Scheduler::take_deferred() {
  for (auto& w : deferred_dirty_) dirty_.push_back(std::move(w));
  deferred_dirty_.clear();
  for (auto& e : deferred_effects_) effects_.push_back(std::move(e));
  deferred_effects_.clear();
}

// What a render or effect keeps dirtying waits for the next step that
// something else starts, so a component that writes on every render cannot
// spin the interface loop.
void Scheduler::hold_back() {
  deferred_dirty_ = std::move(dirty_);
  dirty_.clear();
  deferred_effects_ = std::move(effects_);
  effects_.clear();
}

}  // namespace twk_ui::detail
