#pragma once
// Plain blocking sockets for the in-process TCP peers: a server on a free
// loopback port with a thread per connection and a wake pipe that ends every
// wait when it stops, whole writes, and a line reader.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace twk_test {

// No single wait of a peer lasts longer than this, so a broken test fails
// instead of hanging.
inline constexpr std::chrono::milliseconds kPeerWaitLimit{30000};

class LoopbackServer {
 public:
  // What to do with one connection, decided on the acceptor thread in accept
  // order; the work it returns runs on a thread of its own and closes the
  // connection when it is done (no work: the server closes it at once).
  using Accept = std::function<std::function<void()>(int fd)>;

  // Listens on 127.0.0.1 (or ::1), port 0. Throws std::runtime_error.
  explicit LoopbackServer(bool ipv6 = false);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void start(Accept accept);
  // Wakes every wait on wake_fd(), then joins the acceptor and every
  // connection's thread. The owner calls it before its own members go.
  void stop();

  std::uint16_t port() const { return port_; }
  // Readable once stop() has begun.
  int wake_fd() const { return wake_[0]; }

 private:
  void accept_loop(const Accept& accept);

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

// Writes every byte, or stops quietly when the client went away.
void write_all(int fd, const std::string& bytes);

class LineReader {
 public:
  LineReader(int fd, int wake) : fd_(fd), wake_(wake) {}

  // One line without its line end; nullopt when the client closed, the wake
  // pipe fired or nothing came for kPeerWaitLimit. The bytes of an unfinished
  // last line are then left in take_rest().
  std::optional<std::string> read_line();
  std::string take_rest();

  // Waits `d` while keeping what the client sends for read_line; ends early
  // when the client closes or the wake pipe fires. False when the client is
  // gone (or the peer stops).
  bool pause(std::chrono::milliseconds d);

  const std::string& raw() const { return raw_; }
  bool closed_by_client() const { return closed_by_client_; }

 private:
  // One read, waiting at most `ms`; false at the end, when nothing came, or on
  // the wake pipe (`timed_out` tells the quiet case apart).
  bool fill(int ms, bool* timed_out = nullptr);

  int fd_;
  int wake_;
  std::string buf_;
  std::string raw_;
  bool closed_by_client_ = false;
  bool stopped_ = false;
};

}  // namespace twk_test
