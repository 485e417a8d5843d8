#pragma once
// Ui: one mounted component tree on the interface thread. It renders the root
// component, turns every later render into patches for its Host, delivers the
// page's events to the handlers of the virtual tree and runs the components'
// effects and tasks on the interface executor (an io_context that the host
// polls on the interface thread).
//
//   boost::asio::io_context io;              // polled by the host's main loop
//   Ui ui(host, io.get_executor(), blocking_pool.executor());
//   ui.mount(App);
//   // host: ui.receive_json(message) for every page message
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/runtime/oneshot.h"
#include "ui/host.h"
#include "ui/node.h"
#include "ui/scope.h"

namespace twk_ui {

namespace detail {
struct EffectState;
}

class Ui final : public PageSink {
 public:
  // `executor` runs every interface task and render (single-threaded);
  // `blocking` is the blocking pool that interface tasks hand jobs to
  // (blocking_executor()). The constructing thread is the interface thread.
  Ui(Host& host, twk_core::runtime::Executor executor, twk_core::runtime::Executor blocking = {});
  ~Ui() override;
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  // Mounts the root component and renders it at once.
  template <class P>
  void mount(Node (*fn)(const P&), P props) {
    mount_node(component(fn, std::move(props)));
  }
  void mount(Node (*fn)()) { mount_node(component(fn)); }

  void receive(const PageMessage& message) override;
  void receive_json(std::string_view json) override;

  // Renders what is dirty now and sends the batch (normally posted after each
  // event, write or task step).
  void flush();

  twk_core::runtime::Executor executor() const { return executor_; }
  twk_core::runtime::Executor blocking() const { return blocking_; }

  // --- framework internals (used by hooks and handles) ---
  void mark_dirty(detail::Scope* scope);
  void queue_effect(std::shared_ptr<detail::EffectState> effect);
  void add_script(std::string script);
  // A focus request for a node; nullopt-valued receiver result when refused.
  twk_core::runtime::OneShotReceiver<bool> request_focus(NodeId id);
  void schedule();
  detail::Scope& root_scope() { return *root_; }
  bool in_render() const { return render_depth_ > 0; }
  void note_render_write() { render_wrote_ = true; }
  // Work held back from a stalled step runs in the next one.
  void resume_deferred() {
    if (!deferred_dirty_.empty() || !deferred_effects_.empty()) schedule();
  }
  std::thread::id thread() const { return thread_; }

 private:
  struct DomEntry {
    Node* vnode;
    NodeId parent;
  };
  struct PendingMount {
    NodeId id;
    MountedHandler handler;
    std::weak_ptr<detail::Scope> owner;
  };

  void mount_node(Node root);
  void flush(bool first_pass_wrote);
  void render_scope(detail::Scope& scope, NodeId before, bool first);
  void create(Node& n, NodeId pdom, NodeId before, detail::Scope* owner);
  void patch(Node& old, Node& nw, NodeId pdom, detail::Scope* owner);
  void patch_element(Node& old, Node& nw);
  void patch_children(std::vector<Node>& old, std::vector<Node>& nw, NodeId pdom, NodeId after,
                      detail::Scope* owner);
  void patch_keyed(std::vector<Node>& old, std::vector<Node>& nw, NodeId pdom, NodeId after, detail::Scope* owner);
  void destroy(Node& n, bool emit);
  void unmount_scope(detail::Scope& scope, bool emit);
  NodeId first_dom(const Node& n) const;
  void move_dom(const Node& n, NodeId pdom, NodeId before);
  void emit_insert(PatchOp op, NodeId id, NodeId pdom, NodeId before);
  void emit_listen(NodeId id, const Listener& l);
  void emit_value(PatchOp op, NodeId id, const Attribute& a);
  void dispatch(const PageEvent& ev);
  void run_effects();
  void send_batch();
  NodeId new_id() { return next_id_++; }
  Patch& emit(PatchOp op, NodeId id);

  Host& host_;
  twk_core::runtime::Executor executor_;
  twk_core::runtime::Executor blocking_;
  std::thread::id thread_;
  Ui* previous_ui_;
  std::shared_ptr<bool> alive_;
  std::shared_ptr<detail::Scope> root_;
  NodeId next_id_ = 1;
  std::unordered_map<NodeId, DomEntry> nodes_;
  Batch batch_;
  std::vector<std::weak_ptr<detail::Scope>> dirty_;
  std::vector<std::weak_ptr<detail::EffectState>> effects_;
  std::vector<std::weak_ptr<detail::Scope>> deferred_dirty_;
  std::vector<std::weak_ptr<detail::EffectState>> deferred_effects_;
  std::vector<PendingMount> mounted_;
  std::uint64_t next_focus_ = 1;
  std::unordered_map<std::uint64_t, twk_core::runtime::OneShotSender<bool>> focus_waiters_;
  bool flush_posted_ = false;
  bool flushing_ = false;
  int render_depth_ = 0;
  bool render_wrote_ = false;
};

}  // namespace twk_ui
