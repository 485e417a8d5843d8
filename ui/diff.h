#pragma once
// The diff: turns each render of a component into patches against the last
// one (create, patch and destroy; an element's attributes, properties and
// listeners) and knows where every element of the rendered tree is mounted.
// Framework-internal.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/host.h"
#include "ui/node.h"

namespace twk_ui::detail {

class Engine;
class Scope;

// The listener of `kind` among an element's listeners, if any.
const Listener* find_listener(const std::vector<Listener>& list, EventKind kind);

class Diff {
 public:
  // Patches go to `out`, the batch of the running step.
  Diff(Engine& engine, Batch& out) : engine_(engine), out_(out) {}
  Diff(const Diff&) = delete;
  Diff& operator=(const Diff&) = delete;

  // An element of the rendered tree and the DOM parent it was inserted into.
  struct Mounted {
    Node* vnode;
    NodeId parent;
  };
  const Mounted* find(NodeId id) const;

  // Renders the component of `scope` and diffs the result into the page: a
  // first render is created before `before`, a later one patches the last.
  void render_scope(Scope& scope, NodeId before, bool first);
  void create(Node& n, NodeId pdom, NodeId before, Scope* owner);
  void patch(Node& old, Node& nw, NodeId pdom, Scope* owner);
  // Forgets the subtree and unmounts its components; `emit_remove` also takes
  // it out of the page (false below a node that is removed whole).
  void destroy(Node& n, bool emit_remove);
  // The first DOM node of `n`, the anchor to insert its siblings before.
  NodeId first_dom(const Node& n) const;
  void move_dom(const Node& n, NodeId pdom, NodeId before);
  Patch& emit(PatchOp op, NodeId id);

 private:
  std::optional<Node> run_component(Scope& scope);  // nullopt when it threw
  void create_element(Node& n, NodeId pdom, NodeId before, Scope* owner);
  void create_text(Node& n, const std::string& text, NodeId pdom, NodeId before);
  void create_component(Node& n, NodeId pdom, NodeId before, Scope* owner);
  void patch_element(Node& old, Node& nw);
  void patch_attributes(const std::vector<Attribute>& old, const std::vector<Attribute>& nw, NodeId id);
  void patch_listeners(const std::vector<Listener>& old, const std::vector<Listener>& nw, NodeId id);
  void unmount_scope(Scope& scope, bool emit_remove);
  void emit_insert(PatchOp op, NodeId id, NodeId pdom, NodeId before);
  void emit_listen(NodeId id, const Listener& l);
  void emit_value(PatchOp op, NodeId id, const Attribute& a);
  NodeId new_id() { return next_id_++; }

  Engine& engine_;
  Batch& out_;
  NodeId next_id_ = 1;
  std::unordered_map<NodeId, Mounted> nodes_;
};

}  // namespace twk_ui::detail
