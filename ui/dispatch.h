#pragma once
// Event dispatch: a page event bubbles through the virtual tree from its
// target to the root, calling the handlers of the elements on its path;
// onmounted handlers run once the batch that shows their element is sent;
// focus requests wait for the page's answer. Framework-internal.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/runtime/oneshot.h"
#include "ui/host.h"
#include "ui/node.h"

namespace twk_ui::detail {

class Engine;
class Scope;

class Dispatcher {
 public:
  explicit Dispatcher(Engine& engine) : engine_(engine) {}
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // A page event, or the page's answer to a focus request.
  void receive(const PageMessage& message);

  // An element with an onmounted handler was created.
  void add_mounted(NodeId id, MountedHandler handler, std::weak_ptr<Scope> owner);
  // Calls the handlers of the elements created since the last call that are
  // still there, as part of the components that made them.
  void run_mounted();

  // A focus request for a node; nullopt-valued receiver result when refused.
  twk_core::runtime::OneShotReceiver<bool> request_focus(NodeId id);
  // The requests still waiting end unanswered, which their tasks read as "no".
  void drop_focus_requests() { focus_waiters_.clear(); }

 private:
  struct Hit;
  struct PendingMount {
    NodeId id;
    MountedHandler handler;
    std::weak_ptr<Scope> owner;
  };

  void dispatch(const PageEvent& pe);
  std::vector<Hit> path_of(const PageEvent& pe, Event& ev) const;
  void answer_focus(const FocusResult& answer);

  Engine& engine_;
  std::vector<PendingMount> mounted_;
  std::uint64_t next_focus_ = 1;
  std::unordered_map<std::uint64_t, twk_core::runtime::OneShotSender<bool>> focus_waiters_;
};

}  // namespace twk_ui::detail
