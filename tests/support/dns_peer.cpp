/*
 * Builds DNS wire messages and runs two loopback name servers for tests. Big-endian writers and
 * encode_dns_name feed the DnsRecord factories and build_dns_response. Both ScriptedDnsServer's
 * replies and dnsmasq's readiness probe are built by build_dns_response. ScriptedDnsServer's
 * worker thread polls its UDP socket and a stop eventfd, parses each query, logs it under the
 * mutex and sends the script's reply. DnsmasqServer spawns dnsmasq on a port picked just before
 * and probes it until it answers, retrying on a new port when the child exits early.
 */
#include "tests/support/dns_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace twk_test {

namespace {

// Network byte order, high byte first: 0x1234 becomes 0x12, 0x34.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
}

void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

struct ParsedQuery {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  DnsQuestion question;
};

// Reads only the id, the flags and the single question. The 12-byte header is required, and
// QDCOUNT must be exactly 1. A length byte above 63 (a compression pointer) or a label running
// past the end rejects the message. Each label is copied with a trailing dot, so wire "a.com"
// becomes "a.com.".
std::optional<ParsedQuery> parse_query(const std::uint8_t* p, std::size_t n) {
  if (n < 12) return std::nullopt;
  ParsedQuery q;
  q.id = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
  q.flags = static_cast<std::uint16_t>(p[2] << 8 | p[3]);
  if ((p[4] << 8 | p[5]) != 1) return std::nullopt;
  std::size_t i = 12;
  std::string name;
  for (;;) {
    if (i >= n) return std::nullopt;
    const std::size_t len = p[i++];
    if (len == 0) break;
    if (len > 63 || i + len > n) return std::nullopt;
    name.append(reinterpret_cast<const char*>(p + i), len);
    name.push_back('.');
    i += len;
  }
  if (name.empty()) name.push_back('.');  // the root
  // Type and class take four bytes; the class must be present but is not read.
  if (i + 4 > n) return std::nullopt;
  q.question.name = std::move(name);
  q.question.type = static_cast<std::uint16_t>(p[i] << 8 | p[i + 1]);
  return q;
}

// build_dns_response leaves RD clear (byte 2 is 0x84); OR-ing bit 0 of the query's high flags byte
// copies it, e.g. flags 0x0100 gives byte 2 0x85.
std::vector<std::uint8_t> response_for(const ParsedQuery& q, const DnsReply& reply) {
  auto out = build_dns_response(q.question, reply, q.id);
  // Echo the recursion-desired bit.
  out[2] = static_cast<std::uint8_t>(out[2] | ((q.flags >> 8) & 0x01));
  return out;
}

}  // namespace

// Empty labels are skipped, so "a.com." and "a.com" both encode as 1 'a' 3 'c' 'o' 'm' 0, and ""
// or "." as the single root byte 0.
std::vector<std::uint8_t> encode_dns_name(const std::string& name) {
  std::vector<std::uint8_t> out;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    if (dot > start) {
      out.push_back(static_cast<std::uint8_t>(dot - start));
      out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                 name.begin() + static_cast<std::ptrdiff_t>(dot));
    }
    start = dot + 1;
  }
  out.push_back(0);
  return out;
}

// MX rdata: the two-byte preference, then the exchange name, uncompressed.
DnsRecord DnsRecord::mx(std::string owner, std::uint16_t preference, const std::string& exchange) {
  DnsRecord r{std::move(owner), dns_type::MX, {}};
  put16(r.rdata, preference);
  append(r.rdata, encode_dns_name(exchange));
  return r;
}

// inet_pton writes the four bytes straight into rdata; text that is not dotted IPv4 throws
// invalid_argument carrying that text.
DnsRecord DnsRecord::a(std::string owner, const std::string& ipv4) {
  DnsRecord r{std::move(owner), dns_type::A, std::vector<std::uint8_t>(4)};
  if (::inet_pton(AF_INET, ipv4.c_str(), r.rdata.data()) != 1) throw std::invalid_argument(ipv4);
  return r;
}

DnsRecord DnsRecord::aaaa(std::string owner, const std::string& ipv6) {
  DnsRecord r{std::move(owner), dns_type::AAAA, std::vector<std::uint8_t>(16)};
  if (::inet_pton(AF_INET6, ipv6.c_str(), r.rdata.data()) != 1) throw std::invalid_argument(ipv6);
  return r;
}

DnsRecord DnsRecord::cname(std::string owner, const std::string& target) {
  return DnsRecord{std::move(owner), dns_type::CNAME, encode_dns_name(target)};
}

// Every record is class IN with a fixed TTL of 60 seconds and an uncompressed owner name. The
// rcode keeps only its low four bits beside RA, e.g. NxDomain 3 gives byte 3 0x83.
std::vector<std::uint8_t> build_dns_response(const DnsQuestion& question, const DnsReply& reply,
                                             std::uint16_t id) {
  std::vector<std::uint8_t> out;
  put16(out, id);
  // QR, opcode 0, AA; RA; the response code.
  out.push_back(0x84);
  out.push_back(static_cast<std::uint8_t>(0x80 | (reply.rcode & 0x0f)));
  // QDCOUNT 1, ANCOUNT the answer count, no authority or additional records.
  put16(out, 1);
  put16(out, static_cast<std::uint16_t>(reply.answers.size()));
  put16(out, 0);
  put16(out, 0);
  append(out, encode_dns_name(question.name));
  put16(out, question.type);
  put16(out, 1);
  for (const auto& rr : reply.answers) {
    append(out, encode_dns_name(rr.owner));
    put16(out, rr.type);
    put16(out, 1);
    put32(out, 60);
    put16(out, static_cast<std::uint16_t>(rr.rdata.size()));
    append(out, rr.rdata);
  }
  return out;
}

// --- ScriptedDnsServer -------------------------------------------------------

ScriptedDnsServer::ScriptedDnsServer(Script script) : script_(std::move(script)) {
  // Binding port 0 lets the kernel choose; getsockname reads the choice back so port() reports the
  // real port.
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("dns peer: socket failed");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = 0;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd_);
    throw std::runtime_error("dns peer: bind failed");
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  // The eventfd must exist before the thread starts, because run() polls it from its first
  // iteration.
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

// Writing to the eventfd wakes run()'s poll so it returns; joining comes before closing because
// the thread polls both descriptors.
ScriptedDnsServer::~ScriptedDnsServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
  thread_.join();
  ::close(stop_fd_);
  ::close(fd_);
}

std::vector<DnsQuestion> ScriptedDnsServer::questions() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// poll has no timeout, and the stop descriptor is checked first, so it wins when both are ready.
// Failed receives and unparsable datagrams are dropped without a log entry. The script runs on
// this thread with no lock held.
void ScriptedDnsServer::run() {
  std::uint8_t buf[4096];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n <= 0) continue;
    auto q = parse_query(buf, static_cast<std::size_t>(n));
    if (!q) continue;
    {
      std::lock_guard lock(mutex_);
      // Logged before the script runs, so questions() also lists those answered with silence.
      log_.push_back(q->question);
    }
    const DnsReply reply = script_(q->question);
    // A silent reply sends no datagram, leaving the client to time out.
    if (reply.silent) continue;
    const auto out = response_for(*q, reply);
    ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
  }
}

// --- DnsmasqServer -----------------------------------------------------------

namespace {

bool is_executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The port is only known free at the moment of closing, which is why the constructor retries.
std::uint16_t free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

// Sends one A question to 127.0.0.1:port and waits briefly for any answer.
bool answers(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  // With no answers this is a header plus the question; overwriting bytes 2 and 3 clears QR, AA,
  // RA and the rcode and sets only RD, turning it into a query for ready.test. A.
  auto query = build_dns_response(DnsQuestion{"ready.test.", dns_type::A}, DnsReply::nodata(), 0x5151);
  query[2] = 0x01;  // a plain query with recursion desired
  query[3] = 0x00;
  ::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  pollfd p{fd, POLLIN, 0};
  // Any readable datagram within 100 ms counts as ready; it is never read, and closing discards
  // it.
  const bool ok = ::poll(&p, 1, 100) == 1;
  ::close(fd);
  return ok;
}

}  // namespace

// Fixed directories in this order, first executable wins; PATH is not consulted.
std::string DnsmasqServer::program() {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/usr/local/sbin"}) {
    std::string p = std::string(dir) + "/dnsmasq";
    if (is_executable(p)) return p;
  }
  return "";
}

DnsmasqServer::DnsmasqServer(std::vector<std::string> options, std::chrono::milliseconds ready_timeout) {
  if (program().empty()) throw std::runtime_error("dnsmasq is not installed (package dnsmasq-base)");
  // A free port can be taken by someone else before dnsmasq binds it: retry.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (try_start(options, ready_timeout)) return;
  }
  throw std::runtime_error("dnsmasq did not start");
}

DnsmasqServer::~DnsmasqServer() { stop(); }

bool DnsmasqServer::try_start(const std::vector<std::string>& options,
                              std::chrono::milliseconds ready_timeout) {
  port_ = free_udp_port();
  std::vector<std::string> args = {
      program(),
      "--keep-in-foreground",
      "--conf-file=/dev/null",
      "--no-resolv",
      "--no-hosts",
      "--no-poll",
      "--bind-interfaces",
      "--listen-address=127.0.0.1",
      "--port=" + std::to_string(port_),
      "--pid-file",
      "--local=/test/",
      "--cache-size=0",
      "--log-facility=-",
  };
  if (::geteuid() == 0) args.push_back("--user=root");
  // The test's options come after the defaults.
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // argv points into args' strings, so args must stay alive until posix_spawn returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A spawn failure throws at once and is not retried by the constructor.
  if (rc != 0) throw std::runtime_error(std::string("cannot start dnsmasq: ") + std::strerror(rc));
  pid_ = pid;

  // Each round first reaps with WNOHANG: an exit returns false so the constructor tries a new
  // port. Otherwise one probe waits up to 100 ms. Reaching the deadline kills the child and
  // throws, which is not retried.
  const auto deadline = std::chrono::steady_clock::now() + ready_timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it exited: most likely the port was taken
      return false;
    }
    if (answers(port_)) return true;
  }
  stop();
  throw std::runtime_error("dnsmasq did not answer in time");
}

// Safe to call twice: pid_ is -1 after a reap. SIGTERM, then a blocking waitpid so no zombie
// remains.
void DnsmasqServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace twk_test
