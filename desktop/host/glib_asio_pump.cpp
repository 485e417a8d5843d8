#include "desktop/host/glib_asio_pump.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace twk_desktop::host {

namespace {

GlibAsioPump* g_active = nullptr;
int g_depth = 0;

std::uint32_t epoll_events_for(gushort glib_events) {
  std::uint32_t ev = 0;
  if (glib_events & (G_IO_IN | G_IO_HUP)) ev |= EPOLLIN;
  if (glib_events & G_IO_OUT) ev |= EPOLLOUT;
  if (glib_events & G_IO_PRI) ev |= EPOLLPRI;
  return ev;
}

// GPollFD has the layout of struct pollfd on this platform (GLib relies on it too).
int plain_poll(GPollFD* fds, guint nfds, gint timeout) {
  static_assert(sizeof(GPollFD) == sizeof(struct pollfd));
  int rc;
  do {
    rc = ::poll(reinterpret_cast<struct pollfd*>(fds), nfds, timeout);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

}  // namespace

GlibAsioPump::GlibAsioPump(boost::asio::io_context& io)
    : io_(io), work_(io.get_executor()), timer_(io) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ >= 0) epoll_desc_.emplace(io_, epoll_fd_);
  previous_ = g_main_context_get_poll_func(nullptr);
  g_active = this;
  g_main_context_set_poll_func(nullptr, &GlibAsioPump::poll_trampoline);
}

GlibAsioPump::~GlibAsioPump() {
  g_main_context_set_poll_func(nullptr, previous_);
  g_active = nullptr;
  *alive_ = false;
  boost::system::error_code ignored;
  timer_.cancel();
  if (epoll_desc_) epoll_desc_->close(ignored);  // closes epoll_fd_
  work_.reset();
}

gint GlibAsioPump::poll_trampoline(GPollFD* fds, guint nfds, gint timeout) {
  // A nested main loop started from inside an asio handler must not re-enter
  // the io_context; it polls the plain way until it returns.
  if (g_active == nullptr || g_depth > 0) return plain_poll(fds, nfds, timeout);
  ++g_depth;
  gint rc = g_active->poll(fds, nfds, timeout);
  --g_depth;
  return rc;
}

gint GlibAsioPump::poll(GPollFD* fds, guint nfds, gint timeout) {
  const bool watchable = epoll_desc_.has_value() && sync_watch_set(fds, nfds);
  if (timeout == 0 || !watchable) {
    // GLib has work ready (or a descriptor epoll cannot watch): let one ready
    // asio handler run so neither side starves, then report without waiting.
    io_.poll_one();
    if (io_.stopped()) io_.restart();
    return plain_poll(fds, nfds, watchable ? 0 : (timeout < 0 || timeout > 10 ? 10 : timeout));
  }

  // The epoll set reports edges to the io_context; a descriptor that is ready
  // already would not raise a new one, so that case returns at once.
  if (int ready = plain_poll(fds, nfds, 0); ready != 0) {
    io_.poll_one();
    return ready;
  }
  arm_epoll_wait();
  if (timeout > 0) {
    // A new expiry cancels the wait of the previous poll, whose handler then
    // runs at once with operation_aborted. That run is no wake-up: counted as
    // one, every poll would return at once and the loop would spin as long as
    // GLib has a timeout pending.
    timer_.expires_after(std::chrono::milliseconds(timeout));
    timer_.async_wait([alive = alive_, this](boost::system::error_code ec) {
      if (*alive && ec == boost::asio::error::operation_aborted) stale_wait_ran_ = true;
    });
  }
  // Returns after one handler: GLib's descriptors became ready, the timeout
  // passed, or any other asio work ran (posted, timer, socket). GLib then
  // prepares again, so sources added by that handler are seen at once.
  std::size_t ran = 0;
  do {
    stale_wait_ran_ = false;
    ran = io_.run_one();
  } while (ran != 0 && stale_wait_ran_);
  if (ran == 0) {
    io_.restart();
    return plain_poll(fds, nfds, timeout);
  }
  return plain_poll(fds, nfds, 0);
}

bool GlibAsioPump::sync_watch_set(const GPollFD* fds, guint nfds) {
  std::map<int, std::uint32_t> wanted;
  for (guint i = 0; i < nfds; ++i) {
    if (fds[i].fd < 0) continue;
    wanted[fds[i].fd] |= epoll_events_for(fds[i].events);
  }
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (!wanted.contains(it->first)) {
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, it->first, nullptr);  // may be closed already
      it = watched_.erase(it);
    } else {
      ++it;
    }
  }
  bool ok = true;
  for (auto [fd, events] : wanted) {
    auto found = watched_.find(fd);
    if (found != watched_.end() && found->second == events) continue;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    int rc = -1;
    if (found != watched_.end()) {
      rc = ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
      // A descriptor closed and reopened under the same number left the set.
      if (rc < 0 && errno == ENOENT) rc = ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    } else {
      rc = ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
      if (rc < 0 && errno == EEXIST) rc = ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
    }
    if (rc == 0) {
      watched_[fd] = events;
    } else {
      watched_.erase(fd);
      ok = false;
    }
  }
  return ok;
}

void GlibAsioPump::arm_epoll_wait() {
  if (epoll_armed_) return;
  epoll_armed_ = true;
  epoll_desc_->async_wait(boost::asio::posix::descriptor_base::wait_read,
                          [alive = alive_, this](boost::system::error_code) {
                            if (*alive) epoll_armed_ = false;
                          });
}

}  // namespace twk_desktop::host
