#pragma once
// Reaching a mail host on the probe's port: resolve its name (bounded by the
// connect time-out), keep its public addresses, pick at most three and race
// connection attempts to them a short stagger apart; the first connected
// stream wins.
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/error/expected.h"
#include "core/runtime/asio.h"
#include "core/runtime/staggered_race.h"
#include "core/smtp/config.h"
#include "core/smtp/stream.h"

namespace twk_core::smtp {

using Endpoint = boost::asio::ip::tcp::endpoint;

enum class ConnectFailure : std::uint8_t {
  Unreachable = 0,  // usable addresses existed, no attempt connected
  Unresolved = 1,   // no answer in time, a lookup error, or no usable address
};

// A default one is Unreachable, so that a result slot can exist before it is filled.
using ConnectResult = error::Expected<TcpStream, ConnectFailure>;

class SmtpProber;

// False for the unspecified, broadcast, private, loopback, link-local, shared
// and documentation ranges (IPv4-mapped IPv6 judged as its IPv4 address).
bool is_public_ip(const boost::asio::ip::address& ip);

// The resolved addresses in their order, each kept when private addresses are
// allowed or it is public.
std::vector<Endpoint> collect_public_addrs(const std::vector<Endpoint>& resolved,
                                           const SmtpProbeConfig& config);

// The first IPv4, the first IPv6 and the second IPv4 address, those that exist.
std::vector<Endpoint> pick_candidates(const std::vector<Endpoint>& usable);

// One TCP connect raced against `timeout`: the stream, or nullopt for a
// refusal, any other failure or the time-out alike.
runtime::Task<std::optional<TcpStream>> connect_with_timeout(Endpoint endpoint,
                                                             std::chrono::steady_clock::duration timeout);

// An attempt for the staggered race (failure carries nothing).
using ConnectAttempt = runtime::Task<runtime::AttemptResult<TcpStream, std::monostate>>;

// One pending connect_with_timeout to `endpoint` with `connect_timeout`.
ConnectAttempt make_connect_attempt(Endpoint endpoint, std::chrono::steady_clock::duration connect_timeout);

// The host's addresses on `port` through `lookup` (the system's lookup when
// empty), bounded by `timeout`; nullopt when the time ran out. Each system
// lookup runs on a thread of its own: an abandoned lookup keeps its thread
// until the system answers, holds up no other lookup, and its result is
// dropped.
runtime::Task<std::optional<std::vector<Endpoint>>> resolve_host(HostLookup lookup, std::string host,
                                                                 std::uint16_t port,
                                                                 std::chrono::steady_clock::duration timeout);

// Connects to `host` with the prober's configuration (the settings are copied:
// the prober need not outlive the call). Once the prober's abort flag is
// raised, neither the host's lookup nor a connection attempt starts: the call
// ends as an aborted wait does.
runtime::Task<ConnectResult> connect_mx(const SmtpProber& prober, std::string host);
runtime::Task<ConnectResult> connect_mx(const SmtpProbeConfig& config, std::string host);

}  // namespace twk_core::smtp
