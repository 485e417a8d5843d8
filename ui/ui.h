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
#include <memory>
#include <string_view>

#include "ui/host.h"
#include "ui/node.h"

namespace twk_ui {

namespace detail {
class Engine;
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

 private:
  void mount_node(Node root);

  // Everything else lives behind the facade, where hooks and handles reach it.
  std::unique_ptr<detail::Engine> engine_;
};

}  // namespace twk_ui
