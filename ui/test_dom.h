#pragma once
// TestDom: an in-memory page for tests. It is the Host of its own Ui, applies
// the same patch stream the web view gets, answers queries by id, class, role
// and text, and dispatches events exactly as the page runtime does (the
// declared preventDefault/stopPropagation flags decided on the path first).
// It owns the interface io_context and a small blocking pool; run_until_idle()
// drains interface tasks and waits for blocking jobs.
//
//   TestDom dom;
//   dom.mount(Counter, CounterProps{"n = "});
//   dom.click(*dom.by_id("inc"));
//   EXPECT_EQ(dom.by_id("inc")->text_content(), "n = 1");
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "ui/host.h"
#include "ui/node.h"
#include "ui/ui.h"

namespace twk_ui {

struct DomListener {
  bool prevent_always = false;
  std::vector<std::string> prevent_keys;
  bool stop = false;
};

class DomNode {
 public:
  NodeId id = 0;
  bool is_text = false;
  bool svg = false;
  std::string tag;   // elements
  std::string text;  // text nodes
  std::vector<std::pair<std::string, std::string>> attrs;  // in the order first set
  std::map<std::string, std::string> props;
  std::map<EventKind, DomListener> listeners;
  DomNode* parent = nullptr;
  std::vector<DomNode*> children;

  std::optional<std::string> attr(std::string_view name) const;
  bool has_attr(std::string_view name) const { return attr(name).has_value(); }
  bool has_class(std::string_view cls) const;
  // The field's current text: the value property, else the value attribute.
  std::string value() const;
  std::string text_content() const;
  // Element children only.
  std::vector<const DomNode*> elements() const;
  // This node's markup (escaped; void elements without end tag).
  std::string html() const;
};

// What a dispatch did in the page.
struct Dispatched {
  bool delivered = false;          // a listener was on the path
  bool default_prevented = false;  // a listener declared preventDefault
};

class TestDom final : public Host {
 public:
  TestDom();
  ~TestDom() override;
  TestDom(const TestDom&) = delete;
  TestDom& operator=(const TestDom&) = delete;

  template <class P>
  void mount(Node (*fn)(const P&), P props) {
    ui_->mount(fn, std::move(props));
    run_until_idle();
  }
  void mount(Node (*fn)()) {
    ui_->mount(fn);
    run_until_idle();
  }

  Ui& ui() { return *ui_; }
  boost::asio::io_context& io() { return io_; }
  twk_core::runtime::Executor executor() { return io_.get_executor(); }
  twk_core::runtime::Executor blocking();

  // Runs ready interface work (renders, effects, task steps) until none is
  // left, waiting while blocking jobs run. False if it did not settle.
  bool run_until_idle(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Runs interface work until `done()` holds (for work that waits on other
  // threads, such as runtime tasks). False on time-out.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

  // --- queries over the attached tree, in document order ---
  const DomNode& root() const { return *root_; }
  const DomNode* by_id(std::string_view id) const;
  std::vector<const DomNode*> by_class(std::string_view cls) const;
  std::vector<const DomNode*> by_role(std::string_view role) const;
  // The innermost elements whose text content is exactly `text`.
  std::vector<const DomNode*> by_text(std::string_view text) const;
  std::vector<const DomNode*> by_tag(std::string_view tag) const;
  const DomNode* node(NodeId id) const;
  // Markup of everything under the mount point.
  std::string html() const;
  std::string text_content() const { return root_->text_content(); }

  // --- events, as the page sends them; each then runs until idle ---
  Dispatched click(const DomNode& target);
  // Sets the field's text as typing would, then sends input with it.
  Dispatched input(const DomNode& target, std::string value);
  // `height`: the client height of the innermost listening element, as the page reports it.
  Dispatched keydown(const DomNode& target, std::string key, bool shift = false, double height = 0);
  Dispatched scroll(const DomNode& target, double top, double height);
  Dispatched wheel(const DomNode& target, double delta, double height);
  Dispatched drag(EventKind kind, const DomNode& target, std::vector<std::filesystem::path> paths);

  // --- what the page was asked to do ---
  const std::vector<std::string>& scripts() const { return scripts_; }
  const std::vector<NodeId>& focus_requests() const { return focus_requests_; }
  // The element that has focus (after a focus request), if it is still there.
  const DomNode* focused() const;
  // When false, focus requests fail (like an element that cannot take focus).
  void set_focus_succeeds(bool ok) { focus_ok_ = ok; }
  std::size_t batches() const { return batches_; }
  std::size_t patches_applied() const { return patches_; }

  void apply(const Batch& batch) override;

 private:
  DomNode* find(NodeId id) const;
  void forget(DomNode* n);
  void detach(DomNode* n);
  Dispatched send(PageEvent ev);
  bool attached(const DomNode* n) const;

  boost::asio::io_context io_;
  boost::asio::thread_pool pool_{2};
  std::shared_ptr<std::atomic<int>> jobs_ = std::make_shared<std::atomic<int>>(0);
  std::unordered_map<NodeId, std::unique_ptr<DomNode>> nodes_;
  DomNode* root_;
  std::vector<std::string> scripts_;
  std::vector<NodeId> focus_requests_;
  NodeId focused_ = 0;
  bool focus_ok_ = true;
  std::size_t batches_ = 0;
  std::size_t patches_ = 0;
  std::unique_ptr<Ui> ui_;
};

// The escaped markup of a component tree after its first render (effects run,
// tasks not awaited).
template <class P>
std::string render_to_string(Node (*fn)(const P&), P props) {
  TestDom dom;
  dom.mount(fn, std::move(props));
  return dom.html();
}
std::string render_to_string(Node (*fn)());

}  // namespace twk_ui
