#pragma once
// DNS peers for tests, on loopback only.
//  - ScriptedDnsServer: a UDP name server inside the test process that answers
//    each question with whatever the test's script returns (or stays silent),
//    and logs every question it receives.
//  - DnsmasqServer: a real dnsmasq started on a free loopback port with the
//    options the test gives, stopped (by its process id) when destroyed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace twk_test {

namespace dns_type {
constexpr std::uint16_t A = 1;
constexpr std::uint16_t CNAME = 5;
constexpr std::uint16_t MX = 15;
constexpr std::uint16_t AAAA = 28;
}  // namespace dns_type

namespace dns_rcode {
constexpr std::uint8_t NoError = 0;
constexpr std::uint8_t ServFail = 2;
constexpr std::uint8_t NxDomain = 3;
constexpr std::uint8_t Refused = 5;
}  // namespace dns_rcode

// One question as received: the name in text form with its final dot
// ("a.com.", the root as "."), and the query type.
struct DnsQuestion {
  std::string name;
  std::uint16_t type = 0;

  friend bool operator==(const DnsQuestion&, const DnsQuestion&) = default;
};

// One resource record of an answer; names are given in text form.
struct DnsRecord {
  std::string owner;
  std::uint16_t type = 0;
  std::vector<std::uint8_t> rdata;

  static DnsRecord mx(std::string owner, std::uint16_t preference, const std::string& exchange);
  static DnsRecord a(std::string owner, const std::string& ipv4);
  static DnsRecord aaaa(std::string owner, const std::string& ipv6);
  static DnsRecord cname(std::string owner, const std::string& target);
};

struct DnsReply {
  std::uint8_t rcode = dns_rcode::NoError;
  std::vector<DnsRecord> answers;
  bool silent = false;  // send nothing at all

  static DnsReply records(std::vector<DnsRecord> answers) { return {dns_rcode::NoError, std::move(answers), false}; }
  static DnsReply nodata() { return {dns_rcode::NoError, {}, false}; }
  static DnsReply nxdomain() { return {dns_rcode::NxDomain, {}, false}; }
  static DnsReply servfail() { return {dns_rcode::ServFail, {}, false}; }
  static DnsReply refused() { return {dns_rcode::Refused, {}, false}; }
  static DnsReply silence() { return {dns_rcode::NoError, {}, true}; }
};

// Encodes a text name ("a.com." or "a.com") in DNS wire form, uncompressed.
std::vector<std::uint8_t> encode_dns_name(const std::string& name);

// A DNS response message for `question` (id 0): header, the question, then
// `reply`'s answers. For parsers under test.
std::vector<std::uint8_t> build_dns_response(const DnsQuestion& question, const DnsReply& reply,
                                             std::uint16_t id = 0);

class ScriptedDnsServer {
 public:
  using Script = std::function<DnsReply(const DnsQuestion&)>;

  // Binds 127.0.0.1, port 0, and starts answering.
  explicit ScriptedDnsServer(Script script);
  ~ScriptedDnsServer();
  ScriptedDnsServer(const ScriptedDnsServer&) = delete;
  ScriptedDnsServer& operator=(const ScriptedDnsServer&) = delete;

  std::string address() const { return "127.0.0.1"; }
  std::uint16_t port() const { return port_; }

  // Every question received so far, in arrival order.
  std::vector<DnsQuestion> questions() const;

 private:
  void run();

  Script script_;
  int fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<DnsQuestion> log_;
  std::thread thread_;
};

class DnsmasqServer {
 public:
  // Path of the dnsmasq program, or "" when it is not installed.
  static std::string program();

  // Starts dnsmasq on 127.0.0.1 (a free port) with `options` added, e.g.
  // "--mx-host=a.test,mx.a.test,10". Names under .test that it does not know
  // get NXDOMAIN; it asks no upstream server. Throws std::runtime_error when
  // it does not come up.
  explicit DnsmasqServer(std::vector<std::string> options,
                         std::chrono::milliseconds ready_timeout = std::chrono::seconds(20));
  ~DnsmasqServer();
  DnsmasqServer(const DnsmasqServer&) = delete;
  DnsmasqServer& operator=(const DnsmasqServer&) = delete;

  std::string address() const { return "127.0.0.1"; }
  std::uint16_t port() const { return port_; }
  int pid() const { return pid_; }

 private:
  bool try_start(const std::vector<std::string>& options, std::chrono::milliseconds ready_timeout);
  void stop();

  int pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace twk_test
