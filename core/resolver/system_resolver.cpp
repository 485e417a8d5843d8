#include "core/resolver/system_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ares.h>
#include <boost/asio/system_executor.hpp>

#include "core/resolver/mx_records.h"
#include "core/resolver/query_name.h"
#include "core/runtime/completion.h"

namespace twk_core::resolver {

namespace {

using Done = std::shared_ptr<runtime::detail::Completion<MxLookup>>;

constexpr int kClassIn = 1;
constexpr int kTypeMx = 15;

AppError init_error(const std::string& cause) {
  return AppError("failed to init system resolver: " + cause, ErrorKind::System);
}

int library_status() {
  static const int status = ares_library_init(ARES_LIB_INIT_ALL);
  return status;
}

struct Request {
  std::string name;  // absolute query name
  std::string bare;  // the domain without final dots
  Done done;
};

}  // namespace

class SystemMxResolver::Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  ~Worker() {
    stop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  // Sets up the channel; the thread is started by start().
  Result<void> open(const ResolverConfig& config) {
    if (int st = library_status(); st != ARES_SUCCESS) return init_error(ares_strerror(st));
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) return init_error("cannot create the wake-up event");

    // c-ares doubles the time allowed on every round through the server list;
    // one round per c-ares query and our own repeats keep each attempt at the
    // configured time.
    tries_ = std::max(config.tries, 1);
    ares_options opts{};
    opts.timeout = static_cast<int>(std::clamp<std::int64_t>(config.timeout.count(), 1, INT_MAX));
    opts.tries = 1;
    opts.sock_state_cb = &Worker::on_sock_state;
    opts.sock_state_cb_data = this;
    const int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB;
    if (int st = ares_init_options(&channel_, &opts, mask); st != ARES_SUCCESS) {
      channel_ = nullptr;
      return init_error(ares_strerror(st));
    }
    if (!config.servers.empty()) {
      if (auto set = set_servers(config.servers); !set) return set;
    }
    return {};
  }

  void start() {
    thread_ = std::thread([this] { run(); });
  }

  void submit(Request req) {
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        queue_.push_back(std::move(req));
        // One wake-up per batch: the thread takes every queued request at once.
        if (!wake_pending_) {
          wake_pending_ = true;
          wake();
        }
        return;
      }
    }
    req.done->complete({}, MxLookupError::LookupFailed);
  }

  // Ends the thread; every lookup not yet answered gets LookupFailed.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      wake();
    }
    if (thread_.joinable()) {
      thread_.join();
    } else if (channel_ != nullptr) {
      ares_destroy(channel_);
    }
    channel_ = nullptr;
  }

 private:
  struct Pending {
    Worker* worker;
    Request req;
    int attempts = 1;  // made so far of the current query
  };

  // Whether a query that found no server answering is sent once more.
  static bool try_again(Pending* p, int status) {
    if (status != ARES_ETIMEOUT && status != ARES_ECONNREFUSED) return false;
    if (p->attempts >= p->worker->tries_ || p->req.done->done()) return false;
    ++p->attempts;
    return true;
  }

  struct SockState {
    bool read = false;
    bool write = false;
  };

  Result<void> set_servers(const std::vector<ResolverServer>& servers) {
    std::vector<ares_addr_port_node> nodes(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
      auto& n = nodes[i];
      n.next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
      n.udp_port = n.tcp_port = servers[i].port;
      const char* addr = servers[i].address.c_str();
      if (::inet_pton(AF_INET, addr, &n.addr.addr4) == 1) {
        n.family = AF_INET;
      } else if (::inet_pton(AF_INET6, addr, &n.addr.addr6) == 1) {
        n.family = AF_INET6;
      } else {
        return init_error("invalid name server address \"" + servers[i].address + "\"");
      }
    }
    if (int st = ares_set_servers_ports(channel_, nodes.data()); st != ARES_SUCCESS)
      return init_error(ares_strerror(st));
    return {};
  }

  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  }

  static void on_sock_state(void* data, ares_socket_t fd, int readable, int writable) {
    auto* self = static_cast<Worker*>(data);
    if (readable == 0 && writable == 0) {
      self->sockets_.erase(fd);
    } else {
      self->sockets_[fd] = SockState{readable != 0, writable != 0};
    }
  }

  static void finish(Pending* p, MxLookup outcome) {
    p->req.done->complete({}, std::move(outcome));
    delete p;
  }

  static void on_mx(void* arg, int status, int /*timeouts*/, unsigned char* abuf, int alen) {
    auto* p = static_cast<Pending*>(arg);
    if (try_again(p, status)) return p->worker->send_mx(p);
    if (status == ARES_SUCCESS) {
      auto records = collect_mx_records(
          std::span<const std::uint8_t>(abuf, static_cast<std::size_t>(std::max(alen, 0))));
      if (!records) return finish(p, MxLookupError::LookupFailed);
      // An answer holding no MX record (a CNAME alone, say) counts as no
      // records: the address lookup decides, never a hard bounce.
      if (!records->empty()) return finish(p, std::move(*records));
      return p->worker->lookup_addresses(p);
    }
    if (status == ARES_ENOTFOUND) return finish(p, MxLookupError::NoSuchDomain);
    if (status == ARES_ENODATA) return p->worker->lookup_addresses(p);
    finish(p, MxLookupError::LookupFailed);
  }

  void lookup_addresses(Pending* p) {
    if (p->req.done->done()) {
      delete p;  // the waiter is gone: send nothing more
      return;
    }
    // The hosts file first. Its entries carry no final dot, so it is searched
    // under the bare name; the queries that follow ask the absolute name.
    for (int family : {AF_INET, AF_INET6}) {
      hostent* host = nullptr;
      if (ares_gethostbyname_file(channel_, p->req.bare.c_str(), family, &host) == ARES_SUCCESS) {
        ares_free_hostent(host);
        return finish(p, std::vector<MxRecord>{MxRecord{p->req.bare, 0}});
      }
    }
    p->attempts = 1;
    send_addresses(p);
  }

  void send_addresses(Pending* p) {
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = ARES_AI_NOSORT;
    ares_getaddrinfo(channel_, p->req.name.c_str(), nullptr, &hints, &Worker::on_addresses, p);
  }

  static void on_addresses(void* arg, int status, int /*timeouts*/, ares_addrinfo* res) {
    auto* p = static_cast<Pending*>(arg);
    if (try_again(p, status)) {
      if (res != nullptr) ares_freeaddrinfo(res);
      return p->worker->send_addresses(p);
    }
    const bool found = status == ARES_SUCCESS && res != nullptr && res->nodes != nullptr;
    if (res != nullptr) ares_freeaddrinfo(res);
    if (found) return finish(p, std::vector<MxRecord>{MxRecord{p->req.bare, 0}});
    if (status == ARES_SUCCESS || status == ARES_ENOTFOUND || status == ARES_ENODATA)
      return finish(p, std::vector<MxRecord>{});
    finish(p, MxLookupError::LookupFailed);
  }

  void send(Request req) {
    if (req.done->done()) return;  // cancelled before it went out
    send_mx(new Pending{this, std::move(req)});
  }

  void send_mx(Pending* p) { ares_query(channel_, p->req.name.c_str(), kClassIn, kTypeMx, &Worker::on_mx, p); }

  // Takes the queued requests; false once the resolver is stopping.
  bool take(std::deque<Request>& out) {
    std::lock_guard lock(mutex_);
    out.swap(queue_);
    wake_pending_ = false;
    return !stopping_;
  }

  int poll_timeout_ms() {
    timeval tv{};
    if (ares_timeout(channel_, nullptr, &tv) == nullptr) return -1;
    const std::int64_t ms = static_cast<std::int64_t>(tv.tv_sec) * 1000 + (tv.tv_usec + 999) / 1000;
    return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
  }

  void run() {
    std::deque<Request> batch;
    std::vector<pollfd> fds;
    while (take(batch)) {
      for (auto& r : batch) send(std::move(r));
      batch.clear();

      fds.clear();
      fds.push_back(pollfd{wake_fd_, POLLIN, 0});
      for (const auto& [fd, st] : sockets_) {
        const short ev = static_cast<short>((st.read ? POLLIN : 0) | (st.write ? POLLOUT : 0));
        fds.push_back(pollfd{fd, ev, 0});
      }
      const int n = ::poll(fds.data(), fds.size(), poll_timeout_ms());
      if (n < 0 && errno != EINTR) break;

      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto r = ::read(wake_fd_, &count, sizeof count);
      }
      bool any = false;
      for (std::size_t i = 1; i < fds.size(); ++i) {
        const short re = fds[i].revents;
        if (re == 0) continue;
        any = true;
        const bool readable = (re & (POLLIN | POLLERR | POLLHUP)) != 0;
        const bool writable = (re & POLLOUT) != 0;
        ares_process_fd(channel_, readable ? fds[i].fd : ARES_SOCKET_BAD,
                        writable ? fds[i].fd : ARES_SOCKET_BAD);
      }
      // Time-outs and retries.
      if (!any) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    }
    // Stopping (or the poll itself failed): later requests are refused,
    // requests never sent fail, and destroying the channel ends every query in
    // flight (their callbacks report LookupFailed).
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    for (auto& r : batch) r.done->complete({}, MxLookupError::LookupFailed);
    ares_destroy(channel_);
    channel_ = nullptr;
    take(batch);
    for (auto& r : batch) r.done->complete({}, MxLookupError::LookupFailed);
  }

  ares_channel channel_ = nullptr;
  int tries_ = 1;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::deque<Request> queue_;
  bool wake_pending_ = false;  // the wake-up event is set and the queue not yet taken
  bool stopping_ = false;
  std::unordered_map<ares_socket_t, SockState> sockets_;
  std::thread thread_;
};

SystemMxResolver::SystemMxResolver(std::shared_ptr<Worker> worker) : worker_(std::move(worker)) {}

SystemMxResolver::~SystemMxResolver() { worker_->stop(); }

Result<std::shared_ptr<SystemMxResolver>> SystemMxResolver::create(const ResolverConfig& config) {
  auto worker = std::make_shared<Worker>();
  if (auto opened = worker->open(config); !opened) return std::move(opened).error();
  worker->start();
  return std::shared_ptr<SystemMxResolver>(new SystemMxResolver(std::move(worker)));
}

namespace {
// The wait for one request's outcome. Built outside the coroutine so that no
// temporary with a destructor spans the suspension (g++ 12 mishandles those).
runtime::Task<MxLookup> await_outcome(std::shared_ptr<SystemMxResolver::Worker> worker, Request req);
}  // namespace

runtime::Task<MxLookup> SystemMxResolver::lookup_mx(std::string domain) {
  auto name = mx_query_name(domain);
  if (!name) co_return MxLookupError::LookupFailed;
  // Only copies are used after the wait: the resolver may be gone by then.
  Request req{std::move(*name), std::string(strip_final_dots(domain)), nullptr};
  auto wait = await_outcome(worker_, std::move(req));
  MxLookup outcome = co_await std::move(wait);
  co_return outcome;
}

namespace {
runtime::Task<MxLookup> await_outcome(std::shared_ptr<SystemMxResolver::Worker> worker, Request req) {
  auto reg = [worker = std::move(worker), req = std::move(req)](Done done) mutable {
    req.done = std::move(done);
    worker->submit(std::move(req));
  };
  return runtime::detail::async_wait<MxLookup>(runtime::asio::system_executor(), std::move(reg),
                                               runtime::asio::use_awaitable_t<runtime::Executor>{});
}
}  // namespace

Result<SharedResolver> new_resolver(const ResolverConfig& config) {
  auto created = SystemMxResolver::create(config);
  if (!created) return std::move(created).error();
  return SharedResolver(std::move(created).value());
}

Result<SharedResolver> new_system_resolver() { return new_resolver(ResolverConfig::system()); }

}  // namespace twk_core::resolver
