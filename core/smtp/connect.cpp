#include "core/smtp/connect.h"

#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/system/system_error.hpp>

#include "core/runtime/checkpoint.h"
#include "core/runtime/completion.h"
#include "core/runtime/deadline.h"
#include "core/smtp/smtp_prober.h"

namespace twk_core::smtp {

namespace {

namespace asio = boost::asio;
namespace ip = boost::asio::ip;
using runtime::Task;
using Duration = std::chrono::steady_clock::duration;

std::vector<Endpoint> system_lookup(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  std::vector<Endpoint> out;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return out;
  for (const addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    Endpoint ep;
    if (ai->ai_family == AF_INET || ai->ai_family == AF_INET6) {
      if (ai->ai_addrlen <= ep.capacity()) {
        std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
        ep.resize(ai->ai_addrlen);
        out.push_back(ep);
      }
    }
  }
  ::freeaddrinfo(res);
  return out;
}

using Addresses = std::vector<Endpoint>;
using LookupDone = std::shared_ptr<runtime::detail::Completion<Addresses>>;

// The system's lookup on a thread of its own that ends when the system
// answers. A lookup that hangs holds only that thread: it never delays the
// lookups of other hosts (whose time-outs are already running) nor the jobs of
// the blocking pool. An abandoned lookup's answer is dropped.
void start_system_lookup(LookupDone done, std::string host, std::uint16_t port) {
  try {
    std::thread([done, host = std::move(host), port] {
      Addresses found;
      try {
        found = system_lookup(host, port);
      } catch (...) {
        found.clear();  // as if the name did not resolve
      }
      done->complete({}, std::move(found));
    }).detach();
  } catch (const std::system_error&) {
    done->complete({}, Addresses{});  // no thread to be had: not resolved
  }
}

Task<Addresses> system_lookup_async(std::string host, std::uint16_t port) {
  auto op = runtime::detail::async_wait<Addresses>(
      asio::system_executor(),
      [host = std::move(host), port](LookupDone done) mutable { start_system_lookup(std::move(done), std::move(host), port); },
      asio::use_awaitable_t<runtime::Executor>{});
  co_return co_await std::move(op);
}

Task<std::optional<TcpStream>> try_connect(Endpoint endpoint) {
  TcpStream stream(co_await asio::this_coro::executor);
  auto [ec] = co_await stream.async_connect(endpoint);
  if (ec) {
    co_await rethrow_if_cancelled(ec);
    co_return std::nullopt;
  }
  co_return std::optional<TcpStream>(std::move(stream));
}

bool in_v4(std::uint32_t a, std::uint32_t net, int bits) {
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (a & mask) == net;
}

bool is_public_v4(const ip::address_v4& ip) {
  const std::uint32_t a = ip.to_uint();
  if (a == 0 || a == 0xffffffffu) return false;
  struct Range {
    std::uint32_t net;
    int bits;
  };
  static constexpr std::array<Range, 10> kNotPublic = {{
      {0x0a000000u, 8},   // 10.0.0.0/8
      {0xac100000u, 12},  // 172.16.0.0/12
      {0xc0a80000u, 16},  // 192.168.0.0/16
      {0x7f000000u, 8},   // 127.0.0.0/8
      {0xa9fe0000u, 16},  // 169.254.0.0/16
      {0x64400000u, 10},  // 100.64.0.0/10
      {0xc0000200u, 24},  // 192.0.2.0/24
      {0xc6336400u, 24},  // 198.51.100.0/24
      {0xcb007100u, 24},  // 203.0.113.0/24
      {0xffffffffu, 32},  // 255.255.255.255
  }};
  for (const auto& r : kNotPublic)
    if (in_v4(a, r.net, r.bits)) return false;
  return true;
}

bool is_public_v6(const ip::address_v6& ip) {
  if (ip.is_v4_mapped()) return is_public_v4(ip::make_address_v4(ip::v4_mapped, ip));
  if (ip.is_unspecified() || ip.is_loopback()) return false;
  const auto b = ip.to_bytes();
  if ((b[0] & 0xfe) == 0xfc) return false;                   // fc00::/7
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // fe80::/10
  return true;
}

// The attempt, unless the run's abort has been asked for by the time the race
// starts it (a stagger later, or from a failure's step queued ahead of the
// abort). Asked before the attempt's deadline: inside it, an abort thrown at
// once would still wait the deadline out.
ConnectAttempt unless_aborted(runtime::AbortFlag stop, ConnectAttempt attempt) {
  runtime::stop_if_aborted(stop);
  co_return co_await std::move(attempt);
}

// Starts where the caller's race starts it, perhaps long after it was made.
Task<ConnectResult> connect_mx_with(SmtpProbeConfig config, runtime::AbortFlag stop, std::string host) {
  runtime::stop_if_aborted(stop);
  auto lookup = resolve_host(config.host_lookup, std::move(host), config.port, config.connect_timeout);
  const auto resolved = co_await std::move(lookup);
  if (!resolved || resolved->empty()) co_return ConnectFailure::Unresolved;
  const auto candidates = pick_candidates(collect_public_addrs(*resolved, config));
  if (candidates.empty()) co_return ConnectFailure::Unresolved;

  std::vector<ConnectAttempt> attempts;
  attempts.reserve(candidates.size());
  for (const auto& c : candidates)
    attempts.push_back(unless_aborted(stop, make_connect_attempt(c, config.connect_timeout)));
  auto race = runtime::staggered_race<TcpStream, std::monostate>(std::move(attempts), config.address_stagger);
  auto outcome = co_await std::move(race);
  if (outcome.winner) co_return std::move(outcome.winner->second);
  co_return ConnectFailure::Unreachable;
}

}  // namespace

bool is_public_ip(const ip::address& ip) {
  return ip.is_v4() ? is_public_v4(ip.to_v4()) : is_public_v6(ip.to_v6());
}

std::vector<Endpoint> collect_public_addrs(const std::vector<Endpoint>& resolved, const SmtpProbeConfig& config) {
  std::vector<Endpoint> out;
  for (const auto& ep : resolved)
    if (config.allow_private_addresses || is_public_ip(ep.address())) out.push_back(ep);
  return out;
}

std::vector<Endpoint> pick_candidates(const std::vector<Endpoint>& usable) {
  const Endpoint* v4[2] = {nullptr, nullptr};
  const Endpoint* v6 = nullptr;
  for (const auto& ep : usable) {
    if (ep.address().is_v4()) {
      if (v4[0] == nullptr) {
        v4[0] = &ep;
      } else if (v4[1] == nullptr) {
        v4[1] = &ep;
      }
    } else if (v6 == nullptr) {
      v6 = &ep;
    }
  }
  std::vector<Endpoint> out;
  for (const Endpoint* ep : {v4[0], v6, v4[1]})
    if (ep != nullptr) out.push_back(*ep);
  return out;
}

Task<std::optional<TcpStream>> connect_with_timeout(Endpoint endpoint, Duration timeout) {
  auto op = runtime::with_deadline(try_connect(endpoint), timeout);
  auto r = co_await std::move(op);
  if (!r || !*r) co_return std::nullopt;
  co_return std::move(*r);
}

ConnectAttempt make_connect_attempt(Endpoint endpoint, Duration connect_timeout) {
  auto op = connect_with_timeout(endpoint, connect_timeout);
  auto stream = co_await std::move(op);
  if (stream) co_return std::move(*stream);
  co_return std::monostate{};
}

Task<std::optional<std::vector<Endpoint>>> resolve_host(HostLookup lookup, std::string host, std::uint16_t port,
                                                        Duration timeout) {
  if (lookup) {
    auto op = runtime::with_deadline(lookup(std::move(host), port), timeout);
    co_return co_await std::move(op);
  }
  auto op = runtime::with_deadline(system_lookup_async(std::move(host), port), timeout);
  co_return co_await std::move(op);  // nullopt: the time ran out, the answer is dropped
}

Task<ConnectResult> connect_mx(const SmtpProber& prober, std::string host) {
  return connect_mx_with(prober.config(), prober.stop_flag(), std::move(host));
}

Task<ConnectResult> connect_mx(const SmtpProbeConfig& config, std::string host) {
  return connect_mx_with(config, {}, std::move(host));
}

}  // namespace twk_core::smtp
