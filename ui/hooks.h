#pragma once
// Hooks: per-instance state found by call position. Call them at the top of a
// component, in the same order on every render; an early return is fine (hooks
// first reached on a later render are created then).
//
//   Node Counter(const CounterProps& p) {
//     auto count = use_signal([] { return 0; });
//     return h("button").onclick([count](Event&) { count.update([](int& n) { ++n; }); })
//                       .text(p.label + std::to_string(count.get()));
//   }
//
// These are the hooks of state, free of Asio; ui/tasks.h adds the hooks and
// calls that start tasks (spawn, use_coroutine), which bring in the async
// toolkit.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "ui/node_base.h"
#include "ui/scope.h"
#include "ui/signal.h"

namespace twk_ui {

// A value created once per mount by `init` and kept across renders.
template <class F>
auto& use_hook(F&& init) {
  using T = std::decay_t<std::invoke_result_t<F&>>;
  return detail::current_scope().hook<T>(init);
}

// A signal owned by this component, created from `init()` on the first render.
template <class F>
  requires std::is_invocable_v<F&>
auto use_signal(F&& init) {
  using T = std::decay_t<std::invoke_result_t<F&>>;
  return use_hook([&] { return Signal<T>::create(init()); });
}

// The same from a value (evaluated on every render, used on the first).
template <class T>
  requires(!std::is_invocable_v<T&>)
Signal<std::decay_t<T>> use_signal(T initial) {
  return use_hook([&] { return Signal<std::decay_t<T>>::create(std::move(initial)); });
}

// Makes `value` findable by type from this component and all below it. The
// first render's value stays; later renders return it.
template <class T>
T& provide_context(T value) {
  auto& scope = detail::current_scope();
  auto& stored = scope.hook<std::shared_ptr<T>>([&] {
    auto p = std::make_shared<T>(std::move(value));
    scope.contexts.emplace_back(typeid(T), p);
    return p;
  });
  return *stored;
}

// The nearest context of type T provided by this component or an ancestor.
template <class T>
std::optional<T> try_use_context() {
  if (T* p = detail::current_scope().find_context<T>()) return *p;
  return std::nullopt;
}

template <class T>
T use_context() {
  if (T* p = detail::current_scope().find_context<T>()) return *p;
  throw std::logic_error(std::string("no context of type ") + typeid(T).name());
}

namespace detail {
struct EffectState final : Observer, std::enable_shared_from_this<EffectState> {
  EffectState(Engine* u, std::weak_ptr<Scope> o) : ui(u), owner(std::move(o)) {}
  void notify() override;
  Engine* ui;
  std::weak_ptr<Scope> owner;
  std::function<void()> fn;
  bool queued = false;
};

template <class T>
struct MemoState final : Observer {
  explicit MemoState(Scope* o) : owner(o) {}
  void notify() override {
    dirty = true;
    owner->notify();
  }
  Scope* owner;
  std::optional<T> value;
  bool dirty = true;
};
}  // namespace detail

// Runs `fn` after the render that first reaches it is committed, and again
// after any signal it read (with get()) changes. The newest closure runs.
template <class F>
void use_effect(F&& fn) {
  auto& scope = detail::current_scope();
  auto& st = scope.hook<std::shared_ptr<detail::EffectState>>([&] {
    auto e = std::make_shared<detail::EffectState>(scope.ui, scope.weak_from_this());
    e->notify();
    return e;
  });
  st->fn = std::forward<F>(fn);
}

// `fn()` computed on first use and again when a signal it read changed.
template <class F>
auto use_memo(F&& fn) -> std::decay_t<std::invoke_result_t<F&>> {
  using T = std::decay_t<std::invoke_result_t<F&>>;
  auto& scope = detail::current_scope();
  auto& st = scope.hook<std::shared_ptr<detail::MemoState<T>>>(
      [&] { return std::make_shared<detail::MemoState<T>>(&scope); });
  if (st->dirty || !st->value) {
    ++st->epoch;
    detail::CurrentGuard guard(scope.ui, &scope, st);
    st->value.emplace(fn());
    st->dirty = false;
  }
  return *st->value;
}

// Evaluates `script` in the page after this step's patches; its result is not
// awaited. Build it from constant ids through js_string (ui/protocol.h).
void eval_script(std::string script);

// The script "document.getElementById(<id as a string literal>)?.focus();".
std::string focus_script(std::string_view element_id);

}  // namespace twk_ui
