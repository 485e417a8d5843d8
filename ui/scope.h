#pragma once
// A component instance: its hooks by call position, the signals and contexts it
// owns, the tasks it started and the tree it rendered last. Framework-internal;
// components use the hooks in ui/hooks.h and ui/tasks.h. Free of Asio, like
// ui/hooks.h: the tasks are kept behind ScopeTasks (ui/tasks.h).
#include <cstddef>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

#include "ui/node_base.h"
#include "ui/signal.h"

namespace twk_ui::detail {

class Engine;
// The tasks a scope started; defined with spawn in ui/tasks.h.
struct ScopeTasks;

struct HookSlot {
  virtual ~HookSlot() = default;
};

template <class T>
struct HookOf final : HookSlot {
  template <class... A>
  explicit HookOf(A&&... a) : value(std::forward<A>(a)...) {}
  T value;
};

class Scope final : public Observer, public std::enable_shared_from_this<Scope> {
 public:
  Scope(Engine* u, Scope* p);
  ~Scope() override;
  void notify() override;

  // The hook at the next call position, created by `make` when first reached.
  template <class T, class Make>
  T& hook(Make&& make) {
    check_rendering();
    if (hook_index < hooks.size()) {
      if (auto* h = dynamic_cast<HookOf<T>*>(hooks[hook_index].get())) {
        ++hook_index;
        return h->value;
      }
      // A different hook at this position: the component broke the call order.
      hook_order_broken();
      hooks.resize(hook_index);
    }
    auto slot = std::make_unique<HookOf<T>>(make());
    T& ref = slot->value;
    hooks.push_back(std::move(slot));
    ++hook_index;
    return ref;
  }

  template <class T>
  T* find_context() {
    for (Scope* s = this; s; s = s->parent) {
      for (auto& [type, value] : s->contexts) {
        if (type == typeid(T)) return static_cast<T*>(value.get());
      }
    }
    return nullptr;
  }

  void hook_order_broken();
  // Hooks belong to a render of this scope; anywhere else they would take the
  // slots of the next render.
  void check_rendering() const;
  void abort_tasks();
  // Drops everything the scope owns; its signals' handles turn into no-ops.
  void release();

  Engine* ui;
  Scope* parent;
  std::size_t depth;
  bool mounted = true;
  bool dirty = false;
  bool rendering = false;
  std::shared_ptr<const ComponentBase> component;
  std::unique_ptr<Node> rendered;
  NodeId parent_dom = kRootNode;
  std::vector<std::unique_ptr<HookSlot>> hooks;
  std::size_t hook_index = 0;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> contexts;
  std::vector<std::shared_ptr<CellBase>> cells;
  std::unique_ptr<ScopeTasks> tasks;  // none until the first spawn
};

// What is running on the interface thread: the Ui (its engine), the scope
// whose render, effect, handler or mount callback runs, and the observer that
// reads subscribe.
struct Current {
  Engine* ui = nullptr;
  Scope* scope = nullptr;
  Observer* observer = nullptr;
  std::weak_ptr<Observer> observer_ref;
};
Current& current();

// Sets `current()` for a block and restores it afterwards.
class CurrentGuard {
 public:
  CurrentGuard(Engine* ui, Scope* scope, std::shared_ptr<Observer> observer) : saved_(current()) {
    auto& c = current();
    c.ui = ui;
    c.scope = scope;
    c.observer = observer.get();
    c.observer_ref = observer;
  }
  ~CurrentGuard() { current() = std::move(saved_); }
  CurrentGuard(const CurrentGuard&) = delete;
  CurrentGuard& operator=(const CurrentGuard&) = delete;

 private:
  Current saved_;
};

// The running scope; the root when none runs (inside a task's later steps).
Scope& current_scope();

}  // namespace twk_ui::detail
