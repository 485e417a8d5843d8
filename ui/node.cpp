/*
 * Implements the builders of the virtual tree. The factory functions set a node's kind and its tag
 * or text, and the fluent setters add attributes, listeners and children in place. Attribute names
 * are checked before they are stored, so no event-handler attribute reaches the page. Copying a
 * node takes only its description and leaves the mount state at its defaults.
 */
#include "ui/node_base.h"

#include <cassert>

namespace twk_ui {

namespace {

// ASCII letters, '_' and ':' only; any other byte, including non-ASCII, fails.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Attribute names come from component code. Refusing event-handler attributes
// ("onclick") and malformed names keeps every script out of the markup: the
// page would otherwise run an attribute value as code.
bool acceptable_attribute(const std::string& name) {
  if (name.empty() || !is_name_start(name[0])) return false;
  for (char c : name) {
    if (!is_name_char(c)) return false;
  }
  // Any name starting with "on" in any case is refused, so "onclick" and "OnLoad" are both
  // dropped.
  if (name.size() >= 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N')) return false;
  return true;
}

}  // namespace

// dom_, owner_ and scope_ keep their defaults, so a copy is never taken for a mounted node.
Node::Node(const Node& o) { copy_description(o); }

Node& Node::operator=(const Node& o) {
  if (this != &o) {
    // Copying first and then moving replaces the target's mount state with the copy's defaults.
    Node tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

// Copies what the node describes, never the mount state of a rendered node.
void Node::copy_description(const Node& o) {
  kind_ = o.kind_;
  svg_ = o.svg_;
  text_ = o.text_;
  key_ = o.key_;
  attrs_ = o.attrs_;
  listeners_ = o.listeners_;
  children_ = o.children_;
  component_ = o.component_;
  onmounted_ = o.onmounted_;
}

Node& Node::attr(std::string name, std::string value) & {
  assert(kind_ == NodeKind::Element);
  // A refused name leaves the node unchanged, without an error.
  if (!acceptable_attribute(name)) return *this;
  // A repeated name replaces the value and keeps the attribute's first position.
  for (auto& a : attrs_) {
    if (a.name == name) {
      a.value = std::move(value);
      return *this;
    }
  }
  attrs_.push_back(Attribute{std::move(name), std::move(value), false});
  return *this;
}

Node& Node::attr(std::string name, std::optional<std::string> value) & {
  if (value) return attr(std::move(name), std::move(*value));
  // An absent value removes any attribute of that name.
  std::erase_if(attrs_, [&](const Attribute& a) { return a.name == name; });
  return *this;
}

Node& Node::flag(std::string name, bool on) & {
  // On gives an empty value; off removes the attribute.
  return on ? attr(std::move(name), std::string()) : attr(std::move(name), std::optional<std::string>());
}

Node& Node::value(std::string v) & {
  attr("value", std::move(v));
  // Marks the entry that attr just set or replaced, so it is also written as a DOM property.
  for (auto& a : attrs_) {
    if (a.name == "value") a.property = true;
  }
  return *this;
}

Node& Node::child(Node n) & {
  assert(kind_ == NodeKind::Element || kind_ == NodeKind::Fragment);
  children_.push_back(std::move(n));
  return *this;
}

Node& Node::children(std::vector<Node> list) & {
  // An empty list takes the whole vector; otherwise the new nodes are appended after the existing
  // ones.
  if (children_.empty()) {
    children_ = std::move(list);
  } else {
    for (auto& n : list) children_.push_back(std::move(n));
  }
  return *this;
}

Node& Node::text(std::string t) & { return child(twk_ui::text(std::move(t))); }

Node& Node::on(EventKind kind, EventHandler handler, ListenOptions options) & {
  assert(kind_ == NodeKind::Element);
  // One listener per kind: a second registration replaces the handler and the options.
  for (auto& l : listeners_) {
    if (l.kind == kind) {
      l.handler = std::move(handler);
      l.options = std::move(options);
      return *this;
    }
  }
  listeners_.push_back(Listener{kind, std::move(options), std::move(handler)});
  return *this;
}

Node& Node::onmounted(MountedHandler h) & {
  onmounted_ = std::move(h);
  return *this;
}

Node h(std::string tag) {
  Node n;
  n.kind_ = NodeKind::Element;
  // The tag is stored in text_, which doubles as a text node's content.
  n.text_ = std::move(tag);
  return n;
}

Node svg(std::string tag) {
  Node n = h(std::move(tag));
  n.svg_ = true;
  return n;
}

Node text(std::string t) {
  Node n;
  n.kind_ = NodeKind::Text;
  n.text_ = std::move(t);
  return n;
}

Node fragment(std::vector<Node> children) {
  Node n;
  n.kind_ = NodeKind::Fragment;
  n.children_ = std::move(children);
  return n;
}

Node empty() { return Node(); }

Node component(Node (*fn)()) {
  Node n;
  n.kind_ = NodeKind::Component;
  // Props-less components report the same props on every comparison, so only their own signals
  // re-render them.
  n.component_ = std::make_shared<detail::ComponentNoProps>(fn);
  return n;
}

}  // namespace twk_ui
