/*
 * Hosts the interface in a GTK web window. Page messages and native file drags from the window go
 * to a PageBridge, and the bridge's outgoing batches and drag data return as script calls into the
 * page. A GLib main loop runs until the window closes. The transport holds a raw window pointer,
 * which the destructor clears before the window is destroyed.
 */
#include "desktop/host/desktop_host.h"

#include <gtk/gtk.h>

#include "desktop/host/glib_asio_pump.h"
#include "desktop/host/page_bridge.h"
#include "desktop/host/page_document.h"

namespace twk_desktop::host {

namespace {

// Turns bridge output into JavaScript calls on the page; before attach supplies a window, or after
// attach(nullptr), output is dropped.
class ViewTransport final : public PageTransport {
 public:
  void attach(WebWindow* window) { window_ = window; }
  void deliver_batch(const std::string& json) override { call("window.twkReceive(", json); }
  void deliver_native_drag(const std::string& json) override {
    call("window.twkNativeDrag(", json);
  }

 private:
  // `json` is one JSON value, so it is also a script expression.
  void call(const char* function, const std::string& json) {
    if (window_ == nullptr) return;
    std::string script = function;
    script += json;
    script += ");";
    window_->evaluate(script);
  }
  WebWindow* window_ = nullptr;
};

}  // namespace

struct DesktopHost::Impl {
  // Members are built in declaration order, so transport exists before bridge is constructed from
  // it.
  explicit Impl(boost::asio::io_context& ui) : pump(ui), bridge(transport) {}
  GlibAsioPump pump;
  ViewTransport transport;
  PageBridge bridge;
  std::unique_ptr<WebWindow> window;
  GMainLoop* loop = nullptr;
};

DesktopHost::DesktopHost(boost::asio::io_context& ui, const WindowDescription& config, Options options) {
  gtk_init(nullptr, nullptr);
  impl_ = std::make_unique<Impl>(ui);
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  WebWindowHooks hooks;
  Impl* impl = impl_.get();
  hooks.on_page_message = [impl](std::string_view json) { impl->bridge.page_message(json); };
  hooks.on_file_drag = [impl](const FileDrag& drag) { impl->bridge.native_drag(drag); };
  // Closing the window quits the main loop, which lets run() return.
  hooks.on_close = [impl] { g_main_loop_quit(impl->loop); };
  impl_->window = std::make_unique<WebWindow>(config, std::string(page_document()),
                                              std::move(hooks),
                                              WebWindow::Options{options.automation});
  impl_->transport.attach(impl_->window.get());
}

DesktopHost::~DesktopHost() {
  // Detaching first keeps anything sent during teardown from reaching a destroyed window.
  impl_->transport.attach(nullptr);
  impl_->window.reset();
  g_main_loop_unref(impl_->loop);
}

twk_ui::Host& DesktopHost::host() { return impl_->bridge; }

void DesktopHost::set_sink(twk_ui::PageSink* sink) { impl_->bridge.set_sink(sink); }

GtkWindow* DesktopHost::window() const { return impl_->window->window(); }

void DesktopHost::run() { g_main_loop_run(impl_->loop); }

}  // namespace twk_desktop::host
