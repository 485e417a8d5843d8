/*
 * Ties each newly started task to its scope's abort list, pruning finished handles as new ones
 * arrive, and gives out the running Ui's executors.
 */
#include "ui/tasks.h"

#include "ui/engine.h"

namespace twk_ui {

twk_core::runtime::Executor detail::interface_executor(const Scope& scope) { return scope.ui->executor(); }

void detail::own_task(Scope& scope, twk_core::runtime::AbortHandle task) {
  if (!scope.tasks) scope.tasks = std::make_unique<ScopeTasks>();
  std::erase_if(scope.tasks->handles, [](const auto& t) { return t.is_finished(); });
  if (scope.mounted) {
    scope.tasks->handles.push_back(std::move(task));
  } else {
    // An unmounted scope keeps nothing, so the task stops now.
    task.abort();
  }
}

twk_core::runtime::Executor blocking_executor() {
  detail::Engine* ui = detail::current_ui();
  return ui ? ui->blocking() : twk_core::runtime::Executor{};
}

}  // namespace twk_ui
