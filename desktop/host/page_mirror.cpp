/*
 * Replays UI patches into a map of nodes keyed by id plus an ordered list of the mount point's
 * children, then turns that state back into patches that rebuild the tree from nothing.
 * apply(Batch) feeds each patch in order to apply(Patch). detach and erase_subtree keep the parent
 * and child links consistent when nodes are moved, replaced or removed. snapshot walks from the
 * mount point with emit, then emits nodes that were created but never inserted. Patches naming
 * unknown ids are ignored, and Focus changes nothing.
 */
#include "desktop/host/page_mirror.h"

#include <algorithm>

namespace twk_desktop::host {

using twk_ui::NodeId;
using twk_ui::Patch;
using twk_ui::PatchOp;

namespace {

// Replaces an existing value in place, so the list keeps first-set order; a new name is appended.
void set_pair(std::vector<std::pair<std::string, std::string>>& list, const std::string& name,
              const std::string& value) {
  for (auto& [n, v] : list) {
    if (n == name) {
      v = value;
      return;
    }
  }
  list.emplace_back(name, value);
}

}  // namespace

void PageMirror::apply(const twk_ui::Batch& batch) {
  for (const auto& p : batch.patches) apply(p);
}

// The mount point has no Node entry, so its children live in root_children_. at() throws for an
// unknown parent, so callers check first.
std::vector<NodeId>& PageMirror::children_of(NodeId parent) {
  return parent == twk_ui::kRootNode ? root_children_ : nodes_.at(parent).children;
}

// Does nothing for an unattached node. It unlinks from the parent's list only while that parent is
// still in the map; the parent field itself is left as it was.
void PageMirror::detach(NodeId id) {
  auto& node = nodes_.at(id);
  if (!node.attached) return;
  if (node.parent == twk_ui::kRootNode || nodes_.contains(node.parent)) {
    auto& siblings = children_of(node.parent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
  }
  node.attached = false;
}

// Uses an explicit stack instead of recursion; ids already gone are skipped. It does not touch the
// parent's child list, which is why callers detach first.
void PageMirror::erase_subtree(NodeId id) {
  std::vector<NodeId> stack{id};
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    auto it = nodes_.find(n);
    if (it == nodes_.end()) continue;
    stack.insert(stack.end(), it->second.children.begin(), it->second.children.end());
    nodes_.erase(it);
  }
}

void PageMirror::apply(const Patch& p) {
  // Every op but create names a node that must exist; the mount point itself
  // is never changed. Ops on unknown nodes are ignored, as the page does.
  auto find = [&](NodeId id) -> Node* {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
  };
  switch (p.op) {
    case PatchOp::CreateElement:
    case PatchOp::CreateText: {
      // The mount point can never be created or replaced.
      if (p.id == twk_ui::kRootNode) return;
      // Re-creating an existing id replaces it. The old node is unlinked and its whole subtree
      // erased, so none of its old children linger.
      if (nodes_.contains(p.id)) {
        detach(p.id);
        erase_subtree(p.id);
      }
      Node n;
      n.text = p.op == PatchOp::CreateText;
      n.svg = p.svg;
      // The tag comes from p.name for elements; the text comes from p.value for text nodes.
      n.value = n.text ? p.value : p.name;
      nodes_.emplace(p.id, std::move(n));
      return;
    }
    case PatchOp::SetAttribute:
      if (Node* n = find(p.id)) set_pair(n->attrs, p.name, p.value);
      return;
    case PatchOp::RemoveAttribute:
      if (Node* n = find(p.id)) {
        std::erase_if(n->attrs, [&](const auto& a) { return a.first == p.name; });
      }
      return;
    case PatchOp::SetProperty:
      if (Node* n = find(p.id)) set_pair(n->props, p.name, p.value);
      return;
    case PatchOp::SetText:
      if (Node* n = find(p.id)) n->value = p.value;
      return;
    case PatchOp::Insert:
    case PatchOp::Move: {
      Node* n = find(p.id);
      // Ignores an unknown node or an unknown parent, and a node inserted into itself.
      if (n == nullptr || (p.parent != twk_ui::kRootNode && find(p.parent) == nullptr)) return;
      if (p.parent == p.id) return;
      // Detaches first so a move never leaves the id twice. For example, with siblings [2,4],
      // moving 4 before 2 detaches to [2], finds 2 at the start, and yields [4,2]. A before id
      // that is not found appends.
      detach(p.id);
      auto& siblings = children_of(p.parent);
      auto at = p.before == twk_ui::kAppend ? siblings.end()
                                            : std::find(siblings.begin(), siblings.end(), p.before);
      siblings.insert(at, p.id);
      n = find(p.id);
      n->parent = p.parent;
      n->attached = true;
      return;
    }
    case PatchOp::Remove:
      if (find(p.id) == nullptr) return;
      detach(p.id);
      erase_subtree(p.id);
      return;
    case PatchOp::Listen:
      if (Node* n = find(p.id)) {
        // Keeps one whole Listen patch per event name, including its prevented keys, so the
        // snapshot replays it exactly.
        std::erase_if(n->listeners, [&](const Patch& l) { return l.name == p.name; });
        n->listeners.push_back(p);
      }
      return;
    case PatchOp::Unlisten:
      if (Node* n = find(p.id)) {
        std::erase_if(n->listeners, [&](const Patch& l) { return l.name == p.name; });
      }
      return;
    // Focus is a one-time request, not tree state.
    case PatchOp::Focus:
      return;
  }
}

// For an element, emits its create, then its attributes and listeners, then each child's subtree
// followed by an Insert into this node, in child order. A text node emits only its create.
void PageMirror::emit(NodeId id, std::vector<Patch>& out) const {
  const Node& n = nodes_.at(id);
  Patch create;
  create.id = id;
  if (n.text) {
    create.op = PatchOp::CreateText;
    create.value = n.value;
    out.push_back(std::move(create));
    return;
  }
  create.op = PatchOp::CreateElement;
  create.name = n.value;
  create.svg = n.svg;
  out.push_back(std::move(create));
  for (const auto& [name, value] : n.attrs) {
    Patch a;
    a.op = PatchOp::SetAttribute;
    a.id = id;
    a.name = name;
    a.value = value;
    out.push_back(std::move(a));
  }
  for (const auto& l : n.listeners) out.push_back(l);
  for (NodeId child : n.children) {
    emit(child, out);
    Patch ins;
    ins.op = PatchOp::Insert;
    ins.parent = id;
    ins.id = child;
    out.push_back(std::move(ins));
  }
  // After the children, so that a value that names one of them applies.
  for (const auto& [name, value] : n.props) {
    Patch prop;
    prop.op = PatchOp::SetProperty;
    prop.id = id;
    prop.name = name;
    prop.value = value;
    out.push_back(std::move(prop));
  }
}

// Appends each top-level subtree followed by its Insert under the mount point, in order.
std::vector<Patch> PageMirror::snapshot() const {
  std::vector<Patch> out;
  for (NodeId child : root_children_) {
    emit(child, out);
    Patch ins;
    ins.op = PatchOp::Insert;
    ins.parent = twk_ui::kRootNode;
    ins.id = child;
    out.push_back(std::move(ins));
  }
  // Nodes created but not (yet) inserted stay known to the page, so that a
  // later insert of one still finds it.
  for (const auto& [id, node] : nodes_) {
    // An unattached node's children are emitted by its own emit call, together with their inserts.
    if (!node.attached) emit(id, out);
  }
  return out;
}

}  // namespace twk_desktop::host
