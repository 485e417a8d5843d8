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
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/runtime/channel.h"
#include "core/runtime/spawn.h"
#include "ui/node.h"
#include "ui/scope.h"
#include "ui/signal.h"

namespace twk_ui {

using twk_core::runtime::JoinHandle;
using twk_core::runtime::UnboundedReceiver;
using twk_core::runtime::UnboundedSender;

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

namespace detail {
// Awaits `task` while holding `keep`: the callable whose call made the task,
// so a coroutine lambda's captures live as long as the task that reads them.
template <class K, class T>
Task<T> keep_alive(std::shared_ptr<K> keep, Task<T> task) {
  (void)keep;
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    co_return co_await std::move(task);
  }
}
}  // namespace detail

// Starts an interface task owned by the running component (the root when none
// runs). The task is cancelled when the component unmounts: the operation it
// awaits ends with operation_aborted and its frame unwinds, running its guards.
template <class T>
JoinHandle<T> spawn(Task<T> task) {
  auto& scope = detail::current_scope();
  auto handle = twk_core::runtime::spawn_on(scope.executor(), std::move(task));
  std::erase_if(scope.tasks, [](const auto& t) { return t.is_finished(); });
  if (scope.mounted) {
    scope.tasks.push_back(handle.abort_handle());
  } else {
    handle.abort();
  }
  return handle;
}

// The same for a callable giving the task, kept alive while the task runs.
// Prefer this form for lambdas with captures: `spawn([state]() -> Task<void> {...})`.
// (A capturing lambda called on the spot, `spawn([state]() -> Task<void> {...}())`,
// would leave its task reading captures that are already gone.)
template <class F>
  requires std::is_invocable_v<F&>
auto spawn(F fn) {
  auto keep = std::make_shared<F>(std::move(fn));
  auto task = (*keep)();  // called now, so by-reference captures are read while valid
  return spawn(detail::keep_alive(std::move(keep), std::move(task)));
}

// The blocking pool of the running Ui: hand it to spawn_blocking.
twk_core::runtime::Executor blocking_executor();

// Evaluates `script` in the page after this step's patches; its result is not
// awaited. Build it from constant ids through js_string (ui/protocol.h).
void eval_script(std::string script);

// The script "document.getElementById(<id as a string literal>)?.focus();".
std::string focus_script(std::string_view element_id);

// The handle of a component's coroutine: a channel into its task.
template <class Msg>
class Coroutine {
 public:
  Coroutine() = default;
  explicit Coroutine(UnboundedSender<Msg> tx) : tx_(std::make_shared<UnboundedSender<Msg>>(std::move(tx))) {}
  // False when the task has ended or the handle is empty.
  bool send(Msg m) const { return tx_ && tx_->send(std::move(m)); }
  friend bool operator==(const Coroutine& a, const Coroutine& b) { return a.tx_ == b.tx_; }

 private:
  std::shared_ptr<UnboundedSender<Msg>> tx_;
};

// Once per mount: opens a channel of Msg and starts `body(receiver)` as a task
// of this component (`body` is kept alive with the task, captures included); the handle is also provided as context, so descendants
// find it with use_coroutine_handle<Msg>(). The channel ends when the
// component unmounts.
template <class Msg, class F>
Coroutine<Msg> use_coroutine(F&& body) {
  auto& scope = detail::current_scope();
  return scope.hook<Coroutine<Msg>>([&] {
    auto [tx, rx] = twk_core::runtime::unbounded_channel<Msg>();
    Coroutine<Msg> handle(std::move(tx));
    scope.contexts.emplace_back(typeid(Coroutine<Msg>), std::make_shared<Coroutine<Msg>>(handle));
    auto keep = std::make_shared<std::decay_t<F>>(std::forward<F>(body));
    auto task = (*keep)(std::move(rx));  // called now, like any hook body
    spawn(detail::keep_alive(std::move(keep), std::move(task)));
    return handle;
  });
}

template <class Msg>
Coroutine<Msg> use_coroutine_handle() {
  return use_context<Coroutine<Msg>>();
}

}  // namespace twk_ui
