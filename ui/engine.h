#pragma once
// The framework behind a Ui: the mounted tree, its diff into patches, the
// render scheduler and effects, event dispatch and focus requests. Scopes,
// signals, effects and mounted elements point here (their `ui` member);
// components use the hooks in ui/hooks.h. Framework-internal.
#include <memory>
#include <string>
#include <thread>

#include "ui/diff.h"
#include "ui/dispatch.h"
#include "ui/host.h"
#include "ui/node.h"
#include "ui/scheduler.h"
#include "ui/scope.h"

namespace twk_ui::detail {

class Engine {
 public:
  Engine(Host& host, twk_core::runtime::Executor executor, twk_core::runtime::Executor blocking);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Renders `root` as the tree under the mount point.
  void mount(Node root);
  void receive(const PageMessage& message);
  void flush() { scheduler_.flush(); }

  twk_core::runtime::Executor executor() const { return executor_; }
  twk_core::runtime::Executor blocking() const { return blocking_; }

  Scheduler& scheduler() { return scheduler_; }
  Diff& diff() { return diff_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  // Lives as long as the engine: posted work and mounted elements hold it weakly.
  std::weak_ptr<bool> alive_token() const { return alive_; }

  // Sends the step's batch, then runs the mounted handlers of what it created.
  void commit();
  bool has_output() const { return !batch_.empty(); }

  void add_script(std::string script);
  Scope& root_scope() { return *root_; }
  std::thread::id thread() const { return thread_; }

 private:
  void send_batch();

  Host& host_;
  twk_core::runtime::Executor executor_;
  twk_core::runtime::Executor blocking_;
  std::thread::id thread_;
  Engine* previous_ui_;
  std::shared_ptr<bool> alive_;
  std::shared_ptr<Scope> root_;
  Batch batch_;
  Diff diff_{*this, batch_};
  Scheduler scheduler_{*this};
  Dispatcher dispatcher_{*this};
};

}  // namespace twk_ui::detail
