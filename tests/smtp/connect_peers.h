#pragma once
// Loopback "mail hosts" for the connection and port-25 tests. Several hosts
// share one port on different loopback addresses (127.0.0.2, 127.0.0.3, ...,
// ::1): a greeter answers with a fixed greeting and 221 to QUIT (or nothing),
// a silent host
// completes the TCP handshake and never sends a byte, a hanging host has a
// full backlog so connects to it never complete, and an address with no
// listener refuses. A table lookup stands in for DNS.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/runtime/deadline.h"
#include "core/smtp/config.h"
#include "core/smtp/connect.h"

namespace twk_test::connect_peers {

enum class Mode { Greeter, Silent, Hanging };

struct ListenerPlan {
  std::string address;
  Mode mode = Mode::Greeter;
  std::string greeting = "220 test ready\r\n";
  bool answers_quit = true;  // false: reads QUIT and stays silent
};

class Listener {
 public:
  Listener(const ListenerPlan& plan, std::uint16_t port) : plan_(plan) {
    const bool v6 = plan.address.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len = 0;
    fill(plan.address, port, ss, len);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
      ::close(fd_);
      throw std::runtime_error("bind " + plan.address);
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    ::listen(fd_, plan.mode == Mode::Hanging ? 0 : 64);
    if (plan.mode == Mode::Hanging) fill_backlog(ss, len);
    if (plan.mode == Mode::Greeter) {
      stop_ = ::eventfd(0, EFD_CLOEXEC);
      thread_ = std::thread([this] { serve(); });
    }
  }

  ~Listener() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(stop_, &one, sizeof one);
      thread_.join();
      ::close(stop_);
    }
    for (int f : fillers_) ::close(f);
    ::close(fd_);
  }

  std::uint16_t port() const { return port_; }
  // Lines received by a greeter, over all its connections.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

  static void fill(const std::string& address, std::uint16_t port, sockaddr_storage& ss, socklen_t& len) {
    if (address.find(':') != std::string::npos) {
      auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
      s6->sin6_family = AF_INET6;
      s6->sin6_port = htons(port);
      ::inet_pton(AF_INET6, address.c_str(), &s6->sin6_addr);
      len = sizeof *s6;
    } else {
      auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
      s4->sin_family = AF_INET;
      s4->sin_port = htons(port);
      ::inet_pton(AF_INET, address.c_str(), &s4->sin_addr);
      len = sizeof *s4;
    }
  }

 private:
  // Connects until one connection stays pending: from then on the kernel
  // drops every further SYN to this listener.
  void fill_backlog(const sockaddr_storage& ss, socklen_t len) {
    for (int i = 0; i < 16; ++i) {
      const int f = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(f, reinterpret_cast<const sockaddr*>(&ss), len);
      fillers_.push_back(f);
      pollfd p{f, POLLOUT, 0};
      if (::poll(&p, 1, 100) == 0) return;
    }
    throw std::runtime_error("could not fill the backlog");
  }

  bool wait_readable(int fd) const {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0) return false;
    return p[1].revents == 0;
  }

  void serve() {
    while (wait_readable(fd_)) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++accepted_;
      }
      converse(c);
      ::close(c);
    }
  }

  void converse(int c) {
    [[maybe_unused]] auto sent = ::send(c, plan_.greeting.data(), plan_.greeting.size(), MSG_NOSIGNAL);
    std::string buf;
    char chunk[512];
    while (wait_readable(c)) {
      const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buf.append(chunk, static_cast<std::size_t>(n));
      for (auto eol = buf.find("\r\n"); eol != std::string::npos; eol = buf.find("\r\n")) {
        const std::string line = buf.substr(0, eol);
        buf.erase(0, eol + 2);
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        }
        if (line == "QUIT" && plan_.answers_quit) {
          [[maybe_unused]] auto r = ::send(c, "221 bye\r\n", 9, MSG_NOSIGNAL);
          return;
        }
      }
    }
  }

  ListenerPlan plan_;
  int fd_ = -1;
  int stop_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  int accepted_ = 0;
};

// Listeners on several loopback addresses, all on one port.
class Hosts {
 public:
  explicit Hosts(const std::vector<ListenerPlan>& plans) {
    for (int attempt = 0; attempt < 20 && listeners_.empty(); ++attempt) {
      try {
        std::uint16_t port = 0;
        std::map<std::string, std::unique_ptr<Listener>> made;
        for (const auto& s : plans) {
          auto l = std::make_unique<Listener>(s, port);
          port = l->port();
          made.emplace(s.address, std::move(l));
        }
        port_ = port;
        listeners_ = std::move(made);
      } catch (const std::runtime_error&) {
        // The port was taken on one of the addresses: pick another.
      }
    }
    if (listeners_.empty() && !plans.empty()) throw std::runtime_error("no common free port");
  }

  std::uint16_t port() const { return port_; }
  Listener& at(const std::string& address) { return *listeners_.at(address); }

 private:
  std::uint16_t port_ = 0;
  std::map<std::string, std::unique_ptr<Listener>> listeners_;
};

using Names = std::map<std::string, std::vector<std::string>>;

inline twk_core::runtime::Task<std::vector<twk_core::smtp::Endpoint>> lookup_in(std::shared_ptr<const Names> names,
                                                                              std::string host, std::uint16_t port) {
  std::vector<twk_core::smtp::Endpoint> out;
  if (host == "slow.test") {
    co_await twk_core::runtime::sleep_for(std::chrono::seconds(30));
    out.emplace_back(boost::asio::ip::make_address("127.0.0.2"), port);
    co_return out;
  }
  boost::system::error_code ec;
  const auto literal = boost::asio::ip::make_address(host, ec);
  if (!ec) {
    out.emplace_back(literal, port);
    co_return out;
  }
  auto it = names->find(host);
  if (it != names->end())
    for (const auto& a : it->second) out.emplace_back(boost::asio::ip::make_address(a), port);
  co_return out;
}

// A host lookup for tests: an IP literal resolves to itself, a name in
// `names` to its addresses (on the asked port), "slow.test" answers only
// after 30 s, anything else does not resolve.
inline twk_core::smtp::HostLookup table_lookup(Names names = {}) {
  auto shared = std::make_shared<const Names>(std::move(names));
  return [shared](std::string host, std::uint16_t port) { return lookup_in(shared, std::move(host), port); };
}

}  // namespace twk_test::connect_peers
