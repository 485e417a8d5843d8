#pragma once
// The virtual tree that components return: elements (HTML, or SVG in its
// namespace), text, fragments, components and nothing. Built with small fluent
// helpers:
//
//   return h("div").cls("input-field")
//       .child(h("label").attr("for", p.id).text(p.label))
//       .child(h("input").attr("id", p.id).value(p.value).oninput(p.oninput));
//
// Every text becomes a text node; there is no way to insert markup.
//
// This is the cheap part, free of Asio: enough to build and return trees, so
// the many controls that only do that compile without the async toolkit.
// ui/node.h adds what a mounted element offers (its focus task).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/host.h"
#include "ui/signal.h"

namespace twk_ui {

namespace detail {
class Diff;
class Dispatcher;
class Engine;
class Scope;

// The component whose render is running, for callbacks made there.
std::weak_ptr<Scope> running_scope();

// Runs a callback as part of the component that made it: tasks it spawns and
// signals it creates belong to that component, and its reads subscribe nothing.
class RunInScope {
 public:
  explicit RunInScope(const std::weak_ptr<Scope>& scope);
  ~RunInScope();
  RunInScope(const RunInScope&) = delete;
  RunInScope& operator=(const RunInScope&) = delete;

 private:
  std::shared_ptr<Scope> scope_;
  Scope* saved_scope_ = nullptr;
  Observer* saved_observer_ = nullptr;
  std::weak_ptr<Observer> saved_ref_;
};
}  // namespace detail

// A callable prop or listener. Two callbacks never compare equal, so a
// component that takes one re-renders with its parent and so always holds the
// newest closure. Calling an empty callback does nothing. A callback made while
// a component renders runs as part of that component (see RunInScope), so the
// tasks a view's handler spawns belong to the view, not to the button that
// reported the click.
template <class... A>
class Callback {
 public:
  Callback() = default;
  template <class F>
    requires(std::is_invocable_v<F&, A...> && !std::is_same_v<std::decay_t<F>, Callback>)
  Callback(F f)  // NOLINT: implicit by design
      : fn_(std::make_shared<std::function<void(A...)>>(std::move(f))), scope_(detail::running_scope()) {}

  void operator()(A... args) const {
    if (!fn_ || !*fn_) return;
    detail::RunInScope in(scope_);
    (*fn_)(std::forward<A>(args)...);
  }
  explicit operator bool() const { return fn_ && *fn_; }
  friend bool operator==(const Callback&, const Callback&) { return false; }

 private:
  std::shared_ptr<std::function<void(A...)>> fn_;
  std::weak_ptr<detail::Scope> scope_;
};

// What a handler receives. The fields of other kinds stay empty.
struct Event {
  EventKind kind = EventKind::Click;
  NodeId target = 0;          // innermost node the page reported
  NodeId current_target = 0;  // node whose handler runs now
  std::string value;          // input: the field's current text
  std::string key;            // keydown: the key's name ("Tab", "Escape", " ")
  bool shift = false;         // keydown
  double top = 0;             // scroll: scrollTop
  double height = 0;          // scroll: clientHeight; keydown, wheel: that of the innermost listening element
  double delta = 0;           // wheel: pixels down (up when negative)
  std::vector<std::filesystem::path> paths;  // drags: full native paths, may be empty

  // True when a listener on the path declared preventDefault for this event
  // (the page has already applied it).
  bool default_prevented = false;

  void stop_propagation() { stopped = true; }

  bool stopped = false;
};

using EventHandler = Callback<Event&>;

// What an onmounted handler receives (ui/node.h).
struct MountedEvent;

using MountedHandler = Callback<MountedEvent&>;

// Declared at render time and applied by the page before it reports the event.
struct ListenOptions {
  bool stop = false;                      // stopPropagation (virtual tree and DOM)
  bool prevent = false;                   // preventDefault always
  std::vector<std::string> prevent_keys;  // keydown: preventDefault for these keys
  bool operator==(const ListenOptions&) const = default;
};

struct Listener {
  EventKind kind;
  ListenOptions options;
  EventHandler handler;
};

struct Attribute {
  std::string name;
  std::string value;
  bool property = false;  // also written as a DOM property on every render
};

enum class NodeKind : std::uint8_t { Element, Text, Fragment, Component, Empty };

class Node;

namespace detail {
// A component with its props, type-erased.
struct ComponentBase {
  virtual ~ComponentBase() = default;
  virtual void (*type() const)() = 0;
  virtual bool same_props(const ComponentBase& other) const = 0;
  virtual Node render() const = 0;
};
}  // namespace detail

class Node {
 public:
  Node() = default;
  Node(const Node& o);
  Node& operator=(const Node& o);
  Node(Node&&) noexcept = default;
  Node& operator=(Node&&) noexcept = default;
  ~Node() = default;

  // Children props always count as changed.
  friend bool operator==(const Node&, const Node&) { return false; }

  NodeKind kind() const { return kind_; }
  const std::string& tag() const { return text_; }
  bool is_svg() const { return svg_; }
  const std::optional<std::string>& key_value() const { return key_; }
  const std::vector<Attribute>& attributes() const { return attrs_; }

  // --- building (elements) ---
  Node& attr(std::string name, std::string value) &;
  Node&& attr(std::string name, std::string value) && { return std::move(attr(std::move(name), std::move(value))); }
  // Left out when absent (and removed when it becomes absent).
  Node& attr(std::string name, std::optional<std::string> value) &;
  Node&& attr(std::string name, std::optional<std::string> value) && {
    return std::move(attr(std::move(name), std::move(value)));
  }
  Node& attr(std::string name, const char* value) & { return attr(std::move(name), std::string(value)); }
  Node&& attr(std::string name, const char* value) && { return std::move(attr(std::move(name), std::string(value))); }
  // A boolean attribute: present (empty value) only when `on`.
  Node& flag(std::string name, bool on) &;
  Node&& flag(std::string name, bool on) && { return std::move(flag(std::move(name), on)); }
  Node& cls(std::string value) & { return attr("class", std::move(value)); }
  Node&& cls(std::string value) && { return std::move(attr("class", std::move(value))); }
  Node& id(std::string value) & { return attr("id", std::move(value)); }
  Node&& id(std::string value) && { return std::move(attr("id", std::move(value))); }
  // The whole inline style text, custom properties included ("--seg-n: 3; --seg-i: 1").
  Node& style(std::string value) & { return attr("style", std::move(value)); }
  Node&& style(std::string value) && { return std::move(attr("style", std::move(value))); }
  // The value of a form field: an attribute in its place, and the DOM property
  // written on every render so the field shows it whatever was typed since.
  Node& value(std::string v) &;
  Node&& value(std::string v) && { return std::move(value(std::move(v))); }

  Node& key(std::string k) & {
    key_ = std::move(k);
    return *this;
  }
  Node&& key(std::string k) && { return std::move(key(std::move(k))); }

  Node& child(Node n) &;
  Node&& child(Node n) && { return std::move(child(std::move(n))); }
  Node& children(std::vector<Node> list) &;
  Node&& children(std::vector<Node> list) && { return std::move(children(std::move(list))); }
  // A text child.
  Node& text(std::string t) &;
  Node&& text(std::string t) && { return std::move(text(std::move(t))); }

  Node& on(EventKind kind, EventHandler handler, ListenOptions options = {}) &;
  Node&& on(EventKind kind, EventHandler handler, ListenOptions options = {}) && {
    return std::move(on(kind, std::move(handler), std::move(options)));
  }
  Node& onclick(EventHandler h, bool stop = false) & {
    ListenOptions o;
    o.stop = stop;
    return on(EventKind::Click, std::move(h), std::move(o));
  }
  Node&& onclick(EventHandler h, bool stop = false) && { return std::move(onclick(std::move(h), stop)); }
  Node& oninput(EventHandler h) & { return on(EventKind::Input, std::move(h)); }
  Node&& oninput(EventHandler h) && { return std::move(oninput(std::move(h))); }
  Node& onkeydown(EventHandler h, std::vector<std::string> prevent_keys = {}) & {
    ListenOptions o;
    o.prevent_keys = std::move(prevent_keys);
    return on(EventKind::KeyDown, std::move(h), std::move(o));
  }
  Node&& onkeydown(EventHandler h, std::vector<std::string> prevent_keys = {}) && {
    return std::move(onkeydown(std::move(h), std::move(prevent_keys)));
  }
  Node& onscroll(EventHandler h) & { return on(EventKind::Scroll, std::move(h)); }
  Node&& onscroll(EventHandler h) && { return std::move(onscroll(std::move(h))); }
  // Always default-prevented: the handler moves what the wheel would have scrolled.
  Node& onwheel(EventHandler h) & {
    ListenOptions o;
    o.prevent = true;
    return on(EventKind::Wheel, std::move(h), std::move(o));
  }
  Node&& onwheel(EventHandler h) && { return std::move(onwheel(std::move(h))); }
  Node& ondragenter(EventHandler h) & { return on(EventKind::DragEnter, std::move(h)); }
  Node&& ondragenter(EventHandler h) && { return std::move(ondragenter(std::move(h))); }
  // Always default-prevented, so the view accepts the drop.
  Node& ondragover(EventHandler h) & {
    ListenOptions o;
    o.prevent = true;
    return on(EventKind::DragOver, std::move(h), std::move(o));
  }
  Node&& ondragover(EventHandler h) && { return std::move(ondragover(std::move(h))); }
  Node& ondragleave(EventHandler h) & { return on(EventKind::DragLeave, std::move(h)); }
  Node&& ondragleave(EventHandler h) && { return std::move(ondragleave(std::move(h))); }
  Node& ondrop(EventHandler h) & { return on(EventKind::Drop, std::move(h)); }
  Node&& ondrop(EventHandler h) && { return std::move(ondrop(std::move(h))); }
  // Called after the element is first created and shown.
  Node& onmounted(MountedHandler h) &;
  Node&& onmounted(MountedHandler h) && { return std::move(onmounted(std::move(h))); }

 private:
  friend Node h(std::string tag);
  friend Node svg(std::string tag);
  friend Node text(std::string t);
  friend Node fragment(std::vector<Node> children);
  friend Node empty();
  friend class detail::Diff;
  friend class detail::Dispatcher;
  template <class P>
  friend Node component(Node (*fn)(const P&), P props);
  friend Node component(Node (*fn)());

  void copy_description(const Node& o);

  NodeKind kind_ = NodeKind::Empty;
  bool svg_ = false;
  std::string text_;  // tag name, or the text of a text node
  std::optional<std::string> key_;
  std::vector<Attribute> attrs_;
  std::vector<Listener> listeners_;
  std::vector<Node> children_;
  std::shared_ptr<const detail::ComponentBase> component_;
  MountedHandler onmounted_;

  // Mount state: set by the framework on the nodes of the rendered tree.
  NodeId dom_ = 0;     // element, text, empty (placeholder text) or fragment end marker
  detail::Scope* owner_ = nullptr;        // scope whose render made this element
  std::shared_ptr<detail::Scope> scope_;  // component instance
};

// An HTML element.
Node h(std::string tag);
// An SVG element, created in the SVG namespace.
Node svg(std::string tag);
// A text node; its text is never parsed as markup.
Node text(std::string t);
Node fragment(std::vector<Node> children);
// Renders nothing.
Node empty();

namespace detail {
template <class P>
struct ComponentOf final : ComponentBase {
  Node (*fn)(const P&);
  P props;
  ComponentOf(Node (*f)(const P&), P p) : fn(f), props(std::move(p)) {}
  void (*type() const)() override { return reinterpret_cast<void (*)()>(fn); }
  bool same_props(const ComponentBase& other) const override {
    return props == static_cast<const ComponentOf&>(other).props;
  }
  Node render() const override { return fn(props); }
};

struct ComponentNoProps final : ComponentBase {
  Node (*fn)();
  explicit ComponentNoProps(Node (*f)()) : fn(f) {}
  void (*type() const)() override { return reinterpret_cast<void (*)()>(fn); }
  bool same_props(const ComponentBase&) const override { return true; }
  Node render() const override { return fn(); }
};
}  // namespace detail

// A component: a function of one props record. It re-renders when its props
// differ (operator==) from the last render's, or when a signal it read changed.
template <class P>
Node component(Node (*fn)(const P&), P props) {
  Node n;
  n.kind_ = NodeKind::Component;
  n.component_ = std::make_shared<detail::ComponentOf<P>>(fn, std::move(props));
  return n;
}

// A component without props (re-renders only on its own signals).
Node component(Node (*fn)());

}  // namespace twk_ui
