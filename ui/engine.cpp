#include "ui/engine.h"

#include <algorithm>

#include "ui/hooks.h"

namespace twk_ui::detail {

namespace {

bool prevents(const Listener& l, const PageEvent& ev) {
  if (l.options.prevent) return true;
  if (ev.kind != EventKind::KeyDown) return false;
  return std::find(l.options.prevent_keys.begin(), l.options.prevent_keys.end(), ev.key) != l.options.prevent_keys.end();
}

}  // namespace

Engine::Engine(Host& host, twk_core::runtime::Executor executor, twk_core::runtime::Executor blocking)
    : host_(host),
      executor_(std::move(executor)),
      blocking_(std::move(blocking)),
      thread_(std::this_thread::get_id()),
      previous_ui_(current().ui),
      alive_(std::make_shared<bool>(true)) {
  current().ui = this;
  root_ = std::make_shared<Scope>(this, nullptr);
}

Engine::~Engine() {
  *alive_ = false;
  {
    CurrentGuard guard(this, nullptr, nullptr);
    if (root_->rendered) diff_.destroy(*root_->rendered, false);
    root_->release();
  }
  focus_waiters_.clear();
  if (current().ui == this) current().ui = previous_ui_;
}

void Engine::mount(Node root) {
  scheduler_.flush_after([&] {
    CurrentGuard guard(this, root_.get(), nullptr);
    if (root_->rendered) diff_.destroy(*root_->rendered, true);
    root_->rendered = std::make_unique<Node>(std::move(root));
    diff_.create(*root_->rendered, kRootNode, kAppend, root_.get());
  });
}

void Engine::receive(const PageMessage& message) {
  check_ui_thread(thread_);
  if (const auto* ev = std::get_if<PageEvent>(&message)) {
    dispatch(*ev);
  } else if (const auto* focus = std::get_if<FocusResult>(&message)) {
    auto it = focus_waiters_.find(focus->request);
    if (it != focus_waiters_.end()) {
      auto tx = std::move(it->second);
      focus_waiters_.erase(it);
      tx.send(focus->ok);
    }
  }
}

void Engine::dispatch(const PageEvent& pe) {
  if (!diff_.find(pe.target)) return;
  Event ev;
  ev.kind = pe.kind;
  ev.target = pe.target;
  ev.value = pe.value;
  ev.key = pe.key;
  ev.shift = pe.shift;
  ev.top = pe.top;
  ev.height = pe.height;
  ev.paths = pe.paths;

  // The listeners on the path, innermost first, up to the first that stops.
  struct Hit {
    NodeId id;
    EventHandler handler;
    bool stop;
    Scope* owner;
  };
  std::vector<Hit> path;
  for (NodeId id = pe.target; id != kRootNode;) {
    const Diff::Mounted* at = diff_.find(id);
    if (!at) break;
    const Node& v = *at->vnode;
    if (const Listener* l = find_listener(v.listeners_, pe.kind)) {
      if (prevents(*l, pe)) ev.default_prevented = true;
      path.push_back(Hit{id, l->handler, l->options.stop, v.owner_});
      if (l->options.stop) break;
    }
    if (pe.kind == EventKind::Scroll) break;  // scroll does not bubble
    id = at->parent;
  }
  for (auto& hit : path) {
    ev.current_target = hit.id;
    {
      CurrentGuard guard(this, hit.owner, nullptr);
      try {
        hit.handler(ev);
      } catch (...) {
        // A failing handler must not end the interface.
      }
    }
    if (ev.stopped || hit.stop) break;
  }
  scheduler_.schedule();
}

void Engine::add_script(std::string script) {
  batch_.scripts.push_back(std::move(script));
  scheduler_.schedule();
}

twk_core::runtime::OneShotReceiver<bool> Engine::request_focus(NodeId id) {
  auto [tx, rx] = twk_core::runtime::oneshot<bool>();
  if (!diff_.find(id)) return std::move(rx);  // gone: the sender drops, the answer is "no"
  const std::uint64_t req = next_focus_++;
  diff_.emit(PatchOp::Focus, id).request = req;
  focus_waiters_.emplace(req, std::move(tx));
  scheduler_.schedule();
  return std::move(rx);
}

void Engine::send_batch() {
  if (batch_.empty()) return;
  Batch out = std::move(batch_);
  batch_ = Batch{};
  host_.apply(out);
}

void Engine::commit() {
  send_batch();
  run_mounted();
}

void Engine::add_mounted(NodeId id, MountedHandler handler, std::weak_ptr<Scope> owner) {
  mounted_.push_back(PendingMount{id, std::move(handler), std::move(owner)});
}

void Engine::run_mounted() {
  auto mounts = std::move(mounted_);
  mounted_.clear();
  for (auto& m : mounts) {
    auto owner = m.owner.lock();
    if (!owner || !owner->mounted || !diff_.find(m.id)) continue;
    CurrentGuard g(this, owner.get(), nullptr);
    MountedEvent ev{MountedElement(m.id, this, alive_)};
    try {
      m.handler(ev);
    } catch (...) {
      // As with handlers: a failing mount callback must not end the interface.
    }
  }
}

}  // namespace twk_ui::detail

namespace twk_ui {

namespace {
// Takes everything by value: the handle it came from may be gone by the time
// the task runs.
Task<bool> focus_task(NodeId id, detail::Engine* ui, std::weak_ptr<bool> alive_token) {
  auto rx = [&] {
    auto alive = alive_token.lock();
    return alive && *alive && ui ? std::optional(ui->request_focus(id)) : std::nullopt;
  }();
  if (!rx) co_return false;
  auto answer = co_await rx->recv();
  co_return answer.value_or(false);
}
}  // namespace

Task<bool> MountedElement::set_focus() const { return focus_task(id_, ui_, alive_); }

}  // namespace twk_ui
