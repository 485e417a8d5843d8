#pragma once
// Runs an asio io_context on the GTK main loop's thread.
//
// GLib's main loop waits in its poll function. This pump replaces that function
// with one that waits inside io_context::run_one(): GLib's descriptors sit in an
// epoll set that the io_context watches, GLib's timeout becomes an asio timer.
// So a handler posted from any thread, an asio timer or socket wakes the main
// loop at once, runs on the main thread, and GLib then goes on with its own
// sources. No busy polling and no fixed tick.
#include <sys/epoll.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <glib.h>

namespace twk_desktop::host {

class GlibAsioPump {
 public:
  // Installs itself as the poll function of the default GLib main context.
  // One pump at a time; the io_context must outlive it.
  explicit GlibAsioPump(boost::asio::io_context& io);
  ~GlibAsioPump();
  GlibAsioPump(const GlibAsioPump&) = delete;
  GlibAsioPump& operator=(const GlibAsioPump&) = delete;

 private:
  static gint poll_trampoline(GPollFD* fds, guint nfds, gint timeout);
  gint poll(GPollFD* fds, guint nfds, gint timeout);
  // Brings the epoll set in line with GLib's descriptors; false when one of them
  // cannot be watched (then the wait falls back to a short plain poll).
  bool sync_watch_set(const GPollFD* fds, guint nfds);
  void arm_epoll_wait();

  boost::asio::io_context& io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  int epoll_fd_ = -1;
  std::optional<boost::asio::posix::stream_descriptor> epoll_desc_;
  boost::asio::steady_timer timer_;
  std::map<int, std::uint32_t> watched_;  // fd -> epoll events
  bool epoll_armed_ = false;
  // Set by the handler of a timer wait that a newer expiry cancelled.
  bool stale_wait_ran_ = false;
  // Handlers still queued when the pump goes away check this before touching it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GPollFunc previous_ = nullptr;
};

}  // namespace twk_desktop::host
