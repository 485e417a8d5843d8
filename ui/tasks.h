#pragma once
// Interface tasks: spawn, use_coroutine and the blocking pool, with all of
// ui/hooks.h and ui/node.h. A task runs on the interface executor, owned by
// the component that started it, and is cancelled when that component
// unmounts. This header brings in the async toolkit (Boost.Asio); components
// that start no task include ui/hooks.h alone.
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/runtime/asio.h"
#include "core/runtime/channel.h"
#include "core/runtime/spawn.h"
#include "ui/hooks.h"
#include "ui/node.h"
#include "ui/scope.h"

namespace twk_ui {

using twk_core::runtime::JoinHandle;
using twk_core::runtime::UnboundedReceiver;
using twk_core::runtime::UnboundedSender;

namespace detail {
struct ScopeTasks {
  std::vector<twk_core::runtime::AbortHandle> handles;
};

// The interface executor of the Ui that `scope` belongs to.
twk_core::runtime::Executor interface_executor(const Scope& scope);

// Ties a task just started to `scope`: aborted when the scope unmounts, or at
// once when it is no longer mounted.
void own_task(Scope& scope, twk_core::runtime::AbortHandle task);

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
  auto handle = twk_core::runtime::spawn_on(detail::interface_executor(scope), std::move(task));
  detail::own_task(scope, handle.abort_handle());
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
