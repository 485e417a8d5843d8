/*
 * Keeps an in-memory element tree that applies the patch batches a Ui sends, drives the Ui's
 * interface loop by hand and lets tests query, print and fire events into it. apply() registers
 * created nodes by id and links them into their parents' child lists. send() walks listeners from
 * the target upward, hands a delivered event to the Ui and runs the loop to idle. Blocking jobs
 * run on a thread pool behind a counting executor, so run_until_idle can tell when they are done.
 */
#include "ui/test_dom.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <thread>

#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>

#include "ui/protocol.h"

namespace twk_ui {

namespace asio = boost::asio;

namespace {

// The test DOM's blocking pool executor: counts the jobs in flight so that
// run_until_idle can wait for them instead of guessing with sleeps.
class CountingExecutor {
 public:
  CountingExecutor(asio::thread_pool::executor_type inner, std::shared_ptr<std::atomic<int>> jobs)
      : inner_(inner), jobs_(std::move(jobs)) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept {
    return asio::query(inner_, asio::execution::context);
  }
  // execute always posts to the pool and never runs a job inline, so a request for never-blocking
  // returns the same executor.
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  CountingExecutor require(asio::execution::blocking_t::never_t) const { return *this; }

  template <class F>
  void execute(F f) const {
    // Counted before posting, so a job still waiting in the pool queue already keeps
    // run_until_idle from reporting idle.
    jobs_->fetch_add(1);
    asio::require(inner_, asio::execution::blocking.never)
        .execute([f = std::move(f), jobs = jobs_]() mutable {
          // Uncounted from a destructor, so a job that leaves by an exception is uncounted too.
          struct Done {
            std::atomic<int>& n;
            ~Done() { n.fetch_sub(1); }
          } done{*jobs};
          std::move(f)();
        });
  }

  friend bool operator==(const CountingExecutor& a, const CountingExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.jobs_ == b.jobs_;
  }

 private:
  asio::thread_pool::executor_type inner_;
  std::shared_ptr<std::atomic<int>> jobs_;
};

// The double quote is escaped only in attributes, which html_into always wraps in double quotes;
// e.g. a<"b prints as a&lt;"b in text and as a&lt;&quot;b in an attribute.
void escape_into(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
        } else {
          out += c;
        }
        break;
      default: out += c;
    }
  }
}

bool is_void_element(std::string_view tag) {
  static constexpr std::array<std::string_view, 13> kVoid = {"area", "base",  "br",   "col",   "embed",
                                                            "hr",   "img",   "input", "link", "meta",
                                                            "source", "track", "wbr"};
  return std::find(kVoid.begin(), kVoid.end(), tag) != kVoid.end();
}

void html_into(std::string& out, const DomNode& n) {
  if (n.is_text) {
    escape_into(out, n.text, false);
    return;
  }
  out += '<';
  out += n.tag;
  for (const auto& [name, value] : n.attrs) {
    out += ' ';
    out += name;
    out += "=\"";
    escape_into(out, value, true);
    out += '"';
  }
  out += '>';
  // SVG elements always get a closing tag; a void HTML element prints only its opening tag, and
  // any children it holds are left out.
  if (!n.svg && is_void_element(n.tag)) return;
  for (const DomNode* c : n.children) html_into(out, *c);
  out += "</";
  out += n.tag;
  out += '>';
}

// Depth-first in document order over element descendants only; n itself is never tested.
template <class Pred>
void collect(const DomNode& n, std::vector<const DomNode*>& out, const Pred& pred) {
  for (const DomNode* c : n.children) {
    if (c->is_text) continue;
    if (pred(*c)) out.push_back(c);
    collect(*c, out, pred);
  }
}

}  // namespace

std::optional<std::string> DomNode::attr(std::string_view name) const {
  for (const auto& [k, v] : attrs) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// Splits on single spaces only: "a  b" yields a, an empty word and b, and a tab is not a
// separator.
bool DomNode::has_class(std::string_view cls) const {
  auto c = attr("class");
  if (!c) return false;
  std::string_view s = *c;
  while (!s.empty()) {
    auto sp = s.find(' ');
    auto word = s.substr(0, sp);
    if (word == cls) return true;
    if (sp == std::string_view::npos) break;
    s.remove_prefix(sp + 1);
  }
  return false;
}

// The property, set by input() or a SetProperty patch, wins over the attribute; with neither, the
// value is empty.
std::string DomNode::value() const {
  auto it = props.find("value");
  if (it != props.end()) return it->second;
  return attr("value").value_or("");
}

std::string DomNode::text_content() const {
  if (is_text) return text;
  std::string out;
  for (const DomNode* c : children) out += c->text_content();
  return out;
}

std::vector<const DomNode*> DomNode::elements() const {
  std::vector<const DomNode*> out;
  for (const DomNode* c : children) {
    if (!c->is_text) out.push_back(c);
  }
  return out;
}

std::string DomNode::html() const {
  std::string out;
  html_into(out, *this);
  return out;
}

// The root div is registered before the Ui exists, so the first patches can insert into it.
TestDom::TestDom() {
  auto root = std::make_unique<DomNode>();
  root->id = kRootNode;
  root->tag = "div";
  root_ = root.get();
  nodes_.emplace(kRootNode, std::move(root));
  ui_ = std::make_unique<Ui>(*this, io_.get_executor(), blocking());
}

TestDom::~TestDom() {
  // Destroying the Ui first cancels its tasks while io_ still exists to run their unwinding.
  ui_.reset();
  // Let the cancelled tasks unwind, then wait for the jobs still running.
  io_.restart();
  io_.poll();
  // Jobs that finish during the join may post completions to io_, which the last poll runs.
  pool_.join();
  io_.restart();
  io_.poll();
}

twk_core::runtime::Executor TestDom::blocking() { return CountingExecutor(pool_.get_executor(), jobs_); }

// True once io_ has nothing ready and no blocking job is in flight, false at the deadline. Each
// round restarts io_, which poll leaves stopped when it runs out of work; while jobs run, it waits
// up to 10 ms for one handler instead of spinning.
bool TestDom::run_until_idle(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    io_.restart();
    if (io_.poll() > 0) continue;
    if (jobs_->load() > 0) {
      io_.restart();
      io_.run_one_for(std::chrono::milliseconds(10));
      continue;
    }
    // A job that just ended posted its completion before it was uncounted.
    io_.restart();
    if (io_.poll() > 0) continue;
    return true;
  }
  return false;
}

// Checks done after every poll, so a condition already true returns at once; otherwise it waits up
// to 5 ms for one handler. The job counter plays no part here.
bool TestDom::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    io_.restart();
    io_.poll();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    io_.restart();
    io_.run_one_for(std::chrono::milliseconds(5));
  }
}

DomNode* TestDom::find(NodeId id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.get();
}

const DomNode* TestDom::node(NodeId id) const { return find(id); }

bool TestDom::attached(const DomNode* n) const {
  while (n && n != root_) n = n->parent;
  return n == root_;
}

void TestDom::detach(DomNode* n) {
  if (!n->parent) return;
  auto& sib = n->parent->children;
  sib.erase(std::find(sib.begin(), sib.end(), n));
  n->parent = nullptr;
}

// Erases the subtree from the id map, children first, and clears focus inside it; the last erase
// frees n, so callers detach it beforehand.
void TestDom::forget(DomNode* n) {
  for (DomNode* c : n->children) forget(c);
  if (focused_ == n->id) focused_ = 0;
  nodes_.erase(n->id);
}

// Throws logic_error at the first patch that breaks the tree's rules; patches before it stay
// applied.
void TestDom::apply(const Batch& batch) {
  ++batches_;
  auto need = [&](NodeId id) -> DomNode& {
    DomNode* n = find(id);
    if (!n) throw std::logic_error("patch names an unknown node " + std::to_string(id));
    return *n;
  };
  for (const Patch& p : batch.patches) {
    ++patches_;
    switch (p.op) {
      case PatchOp::CreateElement:
      case PatchOp::CreateText: {
        // A created node lives in nodes_ but stays detached until an Insert links it.
        if (find(p.id)) throw std::logic_error("node created twice: " + std::to_string(p.id));
        auto n = std::make_unique<DomNode>();
        n->id = p.id;
        n->is_text = p.op == PatchOp::CreateText;
        n->svg = p.svg;
        n->tag = p.name;
        n->text = p.value;
        nodes_.emplace(p.id, std::move(n));
        break;
      }
      case PatchOp::SetAttribute: {
        auto& n = need(p.id);
        // Attributes keep the order they were first set, which html() prints; setting one again
        // overwrites it in place.
        auto it = std::find_if(n.attrs.begin(), n.attrs.end(), [&](const auto& a) { return a.first == p.name; });
        if (it != n.attrs.end()) {
          it->second = p.value;
        } else {
          n.attrs.emplace_back(p.name, p.value);
        }
        break;
      }
      case PatchOp::RemoveAttribute: {
        auto& n = need(p.id);
        std::erase_if(n.attrs, [&](const auto& a) { return a.first == p.name; });
        break;
      }
      case PatchOp::SetProperty: need(p.id).props[p.name] = p.value; break;
      case PatchOp::SetText: need(p.id).text = p.value; break;
      case PatchOp::Insert:
      case PatchOp::Move: {
        auto& n = need(p.id);
        auto& parent = need(p.parent);
        // Insert takes only a free node, Move only a child of this same parent; both then detach
        // it and reinsert it before p.before, or at the end for kAppend.
        if (p.op == PatchOp::Insert && n.parent) throw std::logic_error("insert of an attached node");
        if (p.op == PatchOp::Move && n.parent != &parent) throw std::logic_error("move of a node from elsewhere");
        detach(&n);
        auto pos = parent.children.end();
        if (p.before != kAppend) {
          pos = std::find(parent.children.begin(), parent.children.end(), find(p.before));
          if (pos == parent.children.end()) throw std::logic_error("insert before a node of another parent");
        }
        parent.children.insert(pos, &n);
        n.parent = &parent;
        break;
      }
      case PatchOp::Remove: {
        auto& n = need(p.id);
        detach(&n);
        forget(&n);
        break;
      }
      case PatchOp::Listen:
        need(p.id).listeners[*event_kind_from_name(p.name)] = DomListener{p.prevent_always, p.prevent_keys, p.stop};
        break;
      case PatchOp::Unlisten: need(p.id).listeners.erase(*event_kind_from_name(p.name)); break;
      case PatchOp::Focus: {
        // Each request is recorded even when it fails. Focus lands only when focus_ok_ is set and
        // the node exists and is attached; the result goes to the Ui through io_, so it arrives on
        // a later poll, not inside apply.
        focus_requests_.push_back(p.id);
        const DomNode* n = find(p.id);
        const bool ok = focus_ok_ && n && attached(n);
        if (ok) focused_ = p.id;
        asio::post(io_, [this, req = p.request, ok] { ui_->receive(FocusResult{req, ok}); });
        break;
      }
    }
  }
  for (const auto& s : batch.scripts) scripts_.push_back(s);
}

// kRootNode means no focus; a focused node since removed or detached reads as none too.
const DomNode* TestDom::focused() const {
  if (focused_ == kRootNode) return nullptr;
  const DomNode* n = find(focused_);
  return n && attached(n) ? n : nullptr;
}

const DomNode* TestDom::by_id(std::string_view id) const {
  std::vector<const DomNode*> out;
  collect(*root_, out, [&](const DomNode& n) { return n.attr("id") == id; });
  return out.empty() ? nullptr : out.front();
}

std::vector<const DomNode*> TestDom::by_class(std::string_view cls) const {
  std::vector<const DomNode*> out;
  collect(*root_, out, [&](const DomNode& n) { return n.has_class(cls); });
  return out;
}

std::vector<const DomNode*> TestDom::by_role(std::string_view role) const {
  std::vector<const DomNode*> out;
  collect(*root_, out, [&](const DomNode& n) { return n.attr("role") == role; });
  return out;
}

std::vector<const DomNode*> TestDom::by_tag(std::string_view tag) const {
  std::vector<const DomNode*> out;
  collect(*root_, out, [&](const DomNode& n) { return n.tag == tag; });
  return out;
}

// Keeps the deepest matches: an element is skipped when one of its element children alone has the
// same text, so a button wrapping a span with that text gives only the span.
std::vector<const DomNode*> TestDom::by_text(std::string_view text) const {
  std::vector<const DomNode*> out;
  collect(*root_, out, [&](const DomNode& n) {
    if (n.text_content() != text) return false;
    for (const DomNode* c : n.children) {
      if (!c->is_text && c->text_content() == text) return false;
    }
    return true;
  });
  return out;
}

std::string TestDom::html() const {
  std::string out;
  for (const DomNode* c : root_->children) html_into(out, *c);
  return out;
}

// Text targets move to their parent element. From the target up to, but not including, the root,
// any matching listener marks delivery, its flags may prevent the default, and stop ends the walk;
// a scroll looks at the target alone. Only a delivered event reaches the Ui, and then the loop
// runs to idle.
Dispatched TestDom::send(PageEvent ev) {
  Dispatched d;
  const DomNode* n = find(ev.target);
  if (n && n->is_text) n = n->parent;
  if (!n || !attached(n)) return d;
  ev.target = n->id;
  for (const DomNode* at = n; at && at != root_; at = at->parent) {
    auto it = at->listeners.find(ev.kind);
    if (it != at->listeners.end()) {
      d.delivered = true;
      const auto& l = it->second;
      if (l.prevent_always ||
          (ev.kind == EventKind::KeyDown &&
           std::find(l.prevent_keys.begin(), l.prevent_keys.end(), ev.key) != l.prevent_keys.end())) {
        d.default_prevented = true;
      }
      if (l.stop) break;
    }
    if (ev.kind == EventKind::Scroll) break;
  }
  if (d.delivered) {
    ui_->receive(ev);
    run_until_idle();
  }
  return d;
}

namespace {

PageEvent page_event(EventKind kind, const DomNode& target) {
  PageEvent ev;
  ev.kind = kind;
  ev.target = target.id;
  return ev;
}

}  // namespace

Dispatched TestDom::click(const DomNode& target) { return send(page_event(EventKind::Click, target)); }

Dispatched TestDom::input(const DomNode& target, std::string value) {
  if (DomNode* n = find(target.id)) n->props["value"] = value;
  PageEvent ev = page_event(EventKind::Input, target);
  ev.value = std::move(value);
  return send(std::move(ev));
}

Dispatched TestDom::keydown(const DomNode& target, std::string key, bool shift, double height) {
  PageEvent ev = page_event(EventKind::KeyDown, target);
  ev.key = std::move(key);
  ev.shift = shift;
  ev.height = height;
  return send(std::move(ev));
}

Dispatched TestDom::scroll(const DomNode& target, double top, double height) {
  PageEvent ev = page_event(EventKind::Scroll, target);
  ev.top = top;
  ev.height = height;
  return send(std::move(ev));
}

Dispatched TestDom::wheel(const DomNode& target, double delta, double height) {
  PageEvent ev = page_event(EventKind::Wheel, target);
  ev.delta = delta;
  ev.height = height;
  return send(std::move(ev));
}

Dispatched TestDom::drag(EventKind kind, const DomNode& target, std::vector<std::filesystem::path> paths) {
  PageEvent ev = page_event(kind, target);
  ev.paths = std::move(paths);
  return send(std::move(ev));
}

// Mounts fn in a throwaway TestDom and returns the markup it holds afterwards.
std::string render_to_string(Node (*fn)()) {
  TestDom dom;
  dom.mount(fn);
  return dom.html();
}

}  // namespace twk_ui
