#include "ui/dispatch.h"

#include <algorithm>

#include "ui/engine.h"

namespace twk_ui::detail {

namespace {

bool prevents(const Listener& l, const PageEvent& ev) {
  if (l.options.prevent) return true;
  if (ev.kind != EventKind::KeyDown) return false;
  return std::find(l.options.prevent_keys.begin(), l.options.prevent_keys.end(), ev.key) != l.options.prevent_keys.end();
}

Event event_from(const PageEvent& pe) {
  Event ev;
  ev.kind = pe.kind;
  ev.target = pe.target;
  ev.value = pe.value;
  ev.key = pe.key;
  ev.shift = pe.shift;
  ev.top = pe.top;
  ev.height = pe.height;
  ev.delta = pe.delta;
  ev.paths = pe.paths;
  return ev;
}

}  // namespace

// A listener on an event's path and the component whose render made it.
struct Dispatcher::Hit {
  NodeId id;
  EventHandler handler;
  bool stop;
  Scope* owner;
};

void Dispatcher::receive(const PageMessage& message) {
  if (const auto* ev = std::get_if<PageEvent>(&message)) {
    dispatch(*ev);
  } else if (const auto* focus = std::get_if<FocusResult>(&message)) {
    answer_focus(*focus);
  }
}

void Dispatcher::dispatch(const PageEvent& pe) {
  if (!engine_.diff().find(pe.target)) return;
  Event ev = event_from(pe);
  for (auto& hit : path_of(pe, ev)) {
    ev.current_target = hit.id;
    {
      CurrentGuard guard(&engine_, hit.owner, nullptr);
      try {
        hit.handler(ev);
      } catch (...) {
        // A failing handler must not end the interface.
      }
    }
    if (ev.stopped || hit.stop) break;
  }
  engine_.scheduler().schedule();
}

// The listeners on the path, innermost first, up to the first that stops;
// `ev` learns whether one of them prevented the default (the page did).
std::vector<Dispatcher::Hit> Dispatcher::path_of(const PageEvent& pe, Event& ev) const {
  std::vector<Hit> path;
  for (NodeId id = pe.target; id != kRootNode;) {
    const Diff::Mounted* at = engine_.diff().find(id);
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
  return path;
}

void Dispatcher::add_mounted(NodeId id, MountedHandler handler, std::weak_ptr<Scope> owner) {
  mounted_.push_back(PendingMount{id, std::move(handler), std::move(owner)});
}

void Dispatcher::run_mounted() {
  auto mounts = std::move(mounted_);
  mounted_.clear();
  for (auto& m : mounts) {
    auto owner = m.owner.lock();
    if (!owner || !owner->mounted || !engine_.diff().find(m.id)) continue;
    CurrentGuard g(&engine_, owner.get(), nullptr);
    MountedEvent ev{MountedElement(m.id, &engine_, engine_.alive_token())};
    try {
      m.handler(ev);
    } catch (...) {
      // As with handlers: a failing mount callback must not end the interface.
    }
  }
}

twk_core::runtime::OneShotReceiver<bool> Dispatcher::request_focus(NodeId id) {
  auto [tx, rx] = twk_core::runtime::oneshot<bool>();
  if (!engine_.diff().find(id)) return std::move(rx);  // gone: the sender drops, the answer is "no"
  const std::uint64_t req = next_focus_++;
  engine_.diff().emit(PatchOp::Focus, id).request = req;
  focus_waiters_.emplace(req, std::move(tx));
  engine_.scheduler().schedule();
  return std::move(rx);
}

void Dispatcher::answer_focus(const FocusResult& answer) {
  auto it = focus_waiters_.find(answer.request);
  if (it == focus_waiters_.end()) return;
  auto tx = std::move(it->second);
  focus_waiters_.erase(it);
  tx.send(answer.ok);
}

}  // namespace twk_ui::detail

namespace twk_ui {

namespace {
// Takes everything by value: the handle it came from may be gone by the time
// the task runs.
Task<bool> focus_task(NodeId id, detail::Engine* ui, std::weak_ptr<bool> alive_token) {
  auto rx = [&] {
    auto alive = alive_token.lock();
    return alive && *alive && ui ? std::optional(ui->dispatcher().request_focus(id)) : std::nullopt;
  }();
  if (!rx) co_return false;
  auto answer = co_await rx->recv();
  co_return answer.value_or(false);
}
}  // namespace

Task<bool> MountedElement::set_focus() const { return focus_task(id_, ui_, alive_); }

}  // namespace twk_ui
