/*
 * Gives test peers blocking TCP on loopback. The acceptor thread hands each connection to the
 * Accept callback and runs the work it returns on a thread of its own. stop() writes one byte to a
 * pipe that the acceptor and every LineReader poll beside their socket. LineReader buffers what it
 * receives, so read_line and pause share those bytes.
 */
#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace twk_test {

LoopbackServer::LoopbackServer(bool ipv6) {
  // The pipe is made first, and the destructor closes both its ends.
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listen_fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int rc;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(listen_fd_, 64) != 0) throw std::runtime_error("bind/listen failed");
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &len);
  // With port 0 the kernel picked a free port, and getsockname reads back which one.
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

LoopbackServer::~LoopbackServer() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void LoopbackServer::start(Accept accept) {
  acceptor_ = std::thread([this, accept = std::move(accept)] { accept_loop(accept); });
}

void LoopbackServer::stop() {
  if (stopped_) return;
  stopped_ = true;
  (void)!::write(wake_[1], "x", 1);
  // The acceptor is joined first, so no worker can be added to workers_ after the swap.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
}

void LoopbackServer::accept_loop(const Accept& accept) {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // After EINTR no revents are set, so the loop simply polls again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto work = accept(fd);
    if (!work) {
      ::close(fd);
      continue;
    }
    std::lock_guard lock(mutex_);
    workers_.emplace_back(std::move(work));
  }
}

void write_all(int fd, const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed client into an error instead of SIGPIPE.
    const auto n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away; the transcript shows it
    off += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> LineReader::read_line() {
  for (;;) {
    const auto lf = buf_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buf_.substr(0, lf);
      buf_.erase(0, lf + 1);
      // "250 OK\r\n" and "250 OK\n" both give "250 OK".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Each fill waits up to kPeerWaitLimit, so a line that arrives in pieces can take longer than
    // that in all.
    if (!fill(static_cast<int>(kPeerWaitLimit.count()))) return std::nullopt;
  }
}

std::string LineReader::take_rest() { return std::exchange(buf_, {}); }

bool LineReader::pause(std::chrono::milliseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  for (;;) {
    if (closed_by_client_ || stopped_) return false;
    // Rounded up, so that the pause is never shorter than asked.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return true;
    bool timed_out = false;
    // A timeout is the normal end of a round. If data arrives at 40 ms of a 100 ms pause, fill
    // returns true and the loop waits about 60 ms more.
    if (!fill(static_cast<int>(left), &timed_out) && !timed_out) return false;
  }
}

bool LineReader::fill(int ms, bool* timed_out) {
  if (closed_by_client_ || stopped_) return false;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, ms);
  if (ready == 0) {
    if (timed_out) *timed_out = true;
    return false;
  }
  if (ready < 0) return false;
  if (fds[1].revents != 0) {
    // Sticky, so later read_line and pause calls fail at once.
    stopped_ = true;
    return false;
  }
  char chunk[4096];
  const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    closed_by_client_ = true;
    return false;
  }
  // raw_ keeps every byte received, while buf_ loses lines as read_line takes them.
  raw_.append(chunk, static_cast<std::size_t>(n));
  buf_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

}  // namespace twk_test
