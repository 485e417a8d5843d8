/*
 * Turns a new virtual node tree into a list of DOM patches against the tree mounted before it.
 * render_scope runs a component and either creates its output or patches it against the last
 * output; patch recurses through elements, fragments and components and hands child lists to
 * patch_children, which calls back into patch, create, destroy, move_dom and first_dom. Each
 * created element is registered in nodes_ under its id with a pointer to its current vnode: patch
 * repoints it to the new tree and destroy erases it. Patches build up in out_.patches, and a
 * fragment's own dom id is an empty text node that marks its end.
 */
#include "ui/diff.h"

#include <optional>
#include <string>

#include "ui/children.h"
#include "ui/engine.h"

namespace twk_ui::detail {

namespace {

// Two nodes are matched only when their kind and key agree, and for elements also their tag and
// svg flag; a component's type is compared separately in patch.
bool same_kind(const Node& a, const Node& b) {
  if (a.kind() != b.kind() || a.key_value() != b.key_value()) return false;
  if (a.kind() == NodeKind::Element) return a.tag() == b.tag() && a.is_svg() == b.is_svg();
  return true;
}

// Tries the same index first, because an attribute usually keeps its place between renders, and
// only then scans the whole list.
const Attribute* find_attr(const std::vector<Attribute>& list, std::size_t hint, const std::string& name) {
  if (hint < list.size() && list[hint].name == name) return &list[hint];
  for (const auto& a : list) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

}  // namespace

const Listener* find_listener(const std::vector<Listener>& list, EventKind kind) {
  for (const auto& l : list) {
    if (l.kind == kind) return &l;
  }
  return nullptr;
}

const Diff::Mounted* Diff::find(NodeId id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

// The returned reference points into out_.patches, so fill it in before the next emit adds another
// patch.
Patch& Diff::emit(PatchOp op, NodeId id) {
  Patch& p = out_.patches.emplace_back();
  p.op = op;
  p.id = id;
  return p;
}

void Diff::emit_value(PatchOp op, NodeId id, const Attribute& a) {
  Patch& p = emit(op, id);
  p.name = a.name;
  p.value = a.value;
}

void Diff::emit_insert(PatchOp op, NodeId id, NodeId pdom, NodeId before) {
  Patch& p = emit(op, id);
  p.parent = pdom;
  p.before = before;
}

void Diff::emit_listen(NodeId id, const Listener& l) {
  Patch& p = emit(PatchOp::Listen, id);
  p.name = event_kind_name(l.kind);
  p.prevent_always = l.options.prevent;
  p.prevent_keys = l.options.prevent_keys;
  p.stop = l.options.stop;
}

// Clears dirty, bumps epoch and restarts hook_index at zero before the component runs again.
void Diff::render_scope(Scope& s, NodeId before, bool first) {
  s.dirty = false;
  ++s.epoch;
  s.hook_index = 0;
  std::optional<Node> out = run_component(s);
  // A component that throws keeps what it showed last (nothing on its first
  // render); the interface goes on.
  if (!out && !first) return;
  // A first render that throws mounts an empty node, so the scope still has a rendered tree and a
  // place in the DOM.
  auto root = std::make_unique<Node>(out ? std::move(*out) : empty());
  if (first || !s.rendered) {
    create(*root, s.parent_dom, before, &s);
  } else {
    patch(*s.rendered, *root, s.parent_dom, &s);
  }
  // The old output is dropped only after patch has moved its scopes and DOM ids into the new tree.
  s.rendered = std::move(root);
}

std::optional<Node> Diff::run_component(Scope& s) {
  // CurrentGuard and Scheduler::Rendering are held for the whole render and undone when this
  // returns, even after a throw.
  CurrentGuard guard(&engine_, &s, s.shared_from_this());
  Scheduler::Rendering rendering(engine_.scheduler());
  s.rendering = true;
  std::optional<Node> out;
  try {
    out = s.component->render();
  } catch (...) {
    // Reported as nullopt: the caller decides what stays shown.
  }
  s.rendering = false;
  return out;
}

void Diff::create(Node& n, NodeId pdom, NodeId before, Scope* owner) {
  switch (n.kind_) {
    case NodeKind::Element:
      create_element(n, pdom, before, owner);
      break;
    case NodeKind::Text:
    case NodeKind::Empty:
      create_text(n, n.text_, pdom, before);
      break;
    case NodeKind::Fragment:
      // The children, then the empty text that marks the fragment's end.
      for (auto& child : n.children_) create(child, pdom, before, owner);
      create_text(n, {}, pdom, before);
      break;
    case NodeKind::Component:
      create_component(n, pdom, before, owner);
      break;
  }
}

// Attributes, listeners and children are all emitted under the new id before its single Insert, so
// the page builds the subtree off-screen first. When onmounted is set, owner must not be null.
void Diff::create_element(Node& n, NodeId pdom, NodeId before, Scope* owner) {
  const NodeId id = new_id();
  n.dom_ = id;
  n.owner_ = owner;
  nodes_[id] = Mounted{&n, pdom};
  Patch& c = emit(PatchOp::CreateElement, id);
  c.name = n.text_;
  c.svg = n.svg_;
  for (const auto& a : n.attrs_) {
    emit_value(PatchOp::SetAttribute, id, a);
    if (a.property) emit_value(PatchOp::SetProperty, id, a);
  }
  for (const auto& l : n.listeners_) emit_listen(id, l);
  for (auto& child : n.children_) create(child, id, kAppend, owner);
  emit_insert(PatchOp::Insert, id, pdom, before);
  if (n.onmounted_) engine_.dispatcher().add_mounted(id, n.onmounted_, owner->weak_from_this());
}

void Diff::create_text(Node& n, const std::string& text, NodeId pdom, NodeId before) {
  n.dom_ = new_id();
  emit(PatchOp::CreateText, n.dom_).value = text;
  emit_insert(PatchOp::Insert, n.dom_, pdom, before);
}

// The new scope's parent is owner, and it renders with first set, so its output is created before
// `before`.
void Diff::create_component(Node& n, NodeId pdom, NodeId before, Scope* owner) {
  auto scope = std::make_shared<Scope>(&engine_, owner);
  scope->component = n.component_;
  scope->parent_dom = pdom;
  n.scope_ = scope;
  render_scope(*scope, before, true);
}

// On a mismatch the replacement is created before old's first DOM node, and only then is old
// destroyed, so it takes the same place.
void Diff::patch(Node& old, Node& nw, NodeId pdom, Scope* owner) {
  if (!same_kind(old, nw) ||
      (old.kind_ == NodeKind::Component && old.component_->type() != nw.component_->type())) {
    const NodeId anchor = first_dom(old);
    create(nw, pdom, anchor, owner);
    destroy(old, true);
    return;
  }
  switch (nw.kind_) {
    case NodeKind::Element:
      nw.dom_ = old.dom_;
      nw.owner_ = owner;
      // nodes_ must point at the new vnode, because the old tree is freed after this patch.
      nodes_[nw.dom_].vnode = &nw;
      patch_element(old, nw);
      patch_children(*this, old.children_, nw.children_, nw.dom_, kAppend, owner);
      break;
    case NodeKind::Text:
    case NodeKind::Empty:
      nw.dom_ = old.dom_;
      if (nw.text_ != old.text_) emit(PatchOp::SetText, nw.dom_).value = nw.text_;
      break;
    case NodeKind::Fragment:
      nw.dom_ = old.dom_;
      // A fragment's children share its parent pdom, and its end marker is the anchor, so added
      // children land before that marker.
      patch_children(*this, old.children_, nw.children_, pdom, nw.dom_, owner);
      break;
    case NodeKind::Component: {
      // The scope passes to the new node. It renders again only if its props differ or it was
      // marked dirty; `before` matters only when it has no rendered tree.
      nw.scope_ = std::move(old.scope_);
      Scope& s = *nw.scope_;
      const bool changed = !s.component->same_props(*nw.component_);
      s.component = nw.component_;
      if (changed || s.dirty) render_scope(s, kAppend, false);
      break;
    }
  }
}

void Diff::patch_element(Node& old, Node& nw) {
  patch_attributes(old.attrs_, nw.attrs_, nw.dom_);
  patch_listeners(old.listeners_, nw.listeners_, nw.dom_);
}

// A changed or new attribute is set, one gone is removed; properties are
// written on every render, so the field shows them whatever was typed since.
void Diff::patch_attributes(const std::vector<Attribute>& old, const std::vector<Attribute>& nw, NodeId id) {
  for (std::size_t j = 0; j < nw.size(); ++j) {
    const auto& a = nw[j];
    const Attribute* o = find_attr(old, j, a.name);
    if (!o || o->value != a.value) emit_value(PatchOp::SetAttribute, id, a);
    if (a.property) emit_value(PatchOp::SetProperty, id, a);
  }
  for (std::size_t j = 0; j < old.size(); ++j) {
    if (!find_attr(nw, j, old[j].name)) emit(PatchOp::RemoveAttribute, id).name = old[j].name;
  }
}

// Handlers change on every render and are read from the tree at dispatch;
// the page hears only of listeners added, dropped or with other flags.
void Diff::patch_listeners(const std::vector<Listener>& old, const std::vector<Listener>& nw, NodeId id) {
  for (const auto& l : nw) {
    const Listener* o = find_listener(old, l.kind);
    if (!o || !(o->options == l.options)) emit_listen(id, l);
  }
  for (const auto& l : old) {
    if (!find_listener(nw, l.kind)) emit(PatchOp::Unlisten, id).name = event_kind_name(l.kind);
  }
}

// An element emits Remove for itself alone, since that takes its subtree off the page; its
// descendants still leave nodes_ and unmount their scopes. A fragment's children are separate
// siblings, so they pass emit_remove on, and the end marker goes last.
void Diff::destroy(Node& n, bool emit_remove) {
  switch (n.kind_) {
    case NodeKind::Element:
      if (emit_remove) emit(PatchOp::Remove, n.dom_);
      nodes_.erase(n.dom_);
      for (auto& c : n.children_) destroy(c, false);
      break;
    case NodeKind::Text:
    case NodeKind::Empty:
      if (emit_remove) emit(PatchOp::Remove, n.dom_);
      break;
    case NodeKind::Fragment:
      for (auto& c : n.children_) destroy(c, emit_remove);
      if (emit_remove) emit(PatchOp::Remove, n.dom_);
      break;
    case NodeKind::Component:
      if (n.scope_) unmount_scope(*n.scope_, emit_remove);
      break;
  }
}

// The rendered tree is destroyed before release runs, with this scope made current by the guard.
void Diff::unmount_scope(Scope& scope, bool emit_remove) {
  if (scope.rendered) destroy(*scope.rendered, emit_remove);
  CurrentGuard guard(&engine_, &scope, nullptr);
  scope.release();
}

// Gives the node to insert before: an empty fragment gives its end marker, and a component with no
// rendered tree gives kAppend.
NodeId Diff::first_dom(const Node& n) const {
  switch (n.kind_) {
    case NodeKind::Fragment:
      return n.children_.empty() ? n.dom_ : first_dom(n.children_.front());
    case NodeKind::Component:
      return n.scope_ && n.scope_->rendered ? first_dom(*n.scope_->rendered) : kAppend;
    default:
      return n.dom_;
  }
}

// Each piece moves before the same anchor in order, so the order is kept: A, B and then end marker
// M, moved before X, become A, B, M, X.
void Diff::move_dom(const Node& n, NodeId pdom, NodeId before) {
  switch (n.kind_) {
    case NodeKind::Fragment:
      for (const auto& c : n.children_) move_dom(c, pdom, before);
      emit_insert(PatchOp::Move, n.dom_, pdom, before);
      break;
    case NodeKind::Component:
      if (n.scope_ && n.scope_->rendered) move_dom(*n.scope_->rendered, pdom, before);
      break;
    default:
      emit_insert(PatchOp::Move, n.dom_, pdom, before);
      break;
  }
}

}  // namespace twk_ui::detail
