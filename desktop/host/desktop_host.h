#pragma once
// The desktop window as the interface framework's host: the GTK main loop runs
// the interface io_context, the web view shows the page, page messages and
// native file drags reach the framework, file dialogs open on the window.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "desktop/host/native_file_dialogs.h"
#include "desktop/host/web_window.h"
#include "ui/host.h"

namespace twk_desktop::host {

class DesktopHost {
 public:
  struct Options {
    bool automation = false;  // let WebDriver drive the view (tests only)
  };

  // Initialises GTK if needed, builds and shows the window.
  DesktopHost(boost::asio::io_context& ui, const WindowDescription& config, Options options);
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // What the framework renders into.
  twk_ui::Host& host();
  // Where page messages go; set before run().
  void set_sink(twk_ui::PageSink* sink);

  // The native window, e.g. as the parent of file dialogs.
  GtkWindow* window() const;

  // Runs the main loop until the window is closed.
  void run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace twk_desktop::host
