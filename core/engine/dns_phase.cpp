#include "core/engine/dns_phase.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "core/email/pattern/address.h"
#include "core/email/address_check.h"
#include "core/runtime/channel.h"
#include "core/runtime/checkpoint.h"

namespace twk_core::engine {

using email::Verdict;

namespace {

// Addresses settled in a row without the phase suspending, after which it lets
// the other work of its strand run (an abort, the ends of finished lookups).
constexpr std::size_t kYieldEvery = 256;

// What the phase knows of one domain text: the verdict of its finished lookup,
// or the group of addresses in flight that wait on it.
struct DomainState {
  bool finished = false;
  Verdict verdict = Verdict::LookupFailed;
  std::size_t group = 0;
};

// Every domain text the phase has met, compared byte for byte; the keys are
// views into the phase's own address list. A flat table: an address whose
// domain is known costs one probe, without touching the cache.
using KnownDomains = boost::unordered_flat_map<std::string_view, DomainState>;

// The addresses in flight whose domain's lookup has not finished, grouped by
// domain: the lookup wakes the phase once, whatever the number of its waiters.
class Waiting {
 public:
  explicit Waiting(runtime::UnboundedSender<std::size_t> wake) : wake_(std::move(wake)) {}

  std::size_t size() const { return count_; }

  // A new group for `domain` with address i as its first waiter; the cache is
  // asked to wake the phase (with the group's number) once the lookup ends.
  std::size_t start(std::size_t i, std::string_view domain, cache::MxCache& cache, const runtime::Executor& ex) {
    std::size_t g = groups_.size();
    if (free_.empty()) {
      groups_.emplace_back();
    } else {
      g = free_.back();
      free_.pop_back();
    }
    ++count_;
    groups_[g].domain = domain;
    groups_[g].indices.assign(1, i);
    cache.when_finished(domain, ex, [wake = wake_, g] { wake.send(g); });
    return g;
  }

  void join(std::size_t g, std::size_t i) {
    ++count_;
    groups_[g].indices.push_back(i);
  }

  // The domain of group g.
  std::string_view domain(std::size_t g) const { return groups_[g].domain; }

  // Calls settle(i) for every address of group g, in arrival order, and frees the group.
  template <class Settle>
  void release(std::size_t g, Settle&& settle) {
    const Group& group = groups_[g];
    count_ -= group.indices.size();
    for (const std::size_t i : group.indices) settle(i);
    free_.push_back(g);
  }

 private:
  struct Group {
    std::string_view domain;
    std::vector<std::size_t> indices;
  };

  runtime::UnboundedSender<std::size_t> wake_;
  std::vector<Group> groups_;
  std::vector<std::size_t> free_;
  std::size_t count_ = 0;
};

// The outcome, built once in input order. Each address text is cut down to
// its email where it lies, and the kept ones close up in the address list,
// which then becomes the outcome's valid list: no second list of them is made.
RunOutcome build_outcome(util::TextList addresses, const std::vector<Verdict>& verdicts) {
  RunOutcome out;
  out.total = addresses.size();
  const auto kept = static_cast<std::size_t>(std::count_if(verdicts.begin(), verdicts.end(), email::keeps_address));
  out.invalid.reserve(verdicts.size() - kept);
  addresses.keep_parts([&](std::size_t i, std::string_view text) -> std::optional<std::string_view> {
    const std::string_view email = email::cell_address(text);
    const Verdict v = verdicts[i];
    if (!email::keeps_address(v)) {
      out.invalid.push_back(email::email_result(std::string(email), v));
      return std::nullopt;
    }
    if (v == Verdict::LookupFailed) ++out.dns_failed;
    return email;
  });
  if (kept < out.total / 2) addresses.shrink_to_fit();
  out.valid = std::move(addresses);
  return out;
}

}  // namespace

// Every address is checked inside this one task: the format check works on a
// view of its text, and an address whose domain's answer is already in the
// cache is settled at once. Only addresses that wait on a lookup count as in
// flight; the phase then suspends until one of their lookups ends. A long run
// of settled addresses yields now and then, so an abort is noticed promptly.
runtime::Task<RunOutcome> dns_phase(util::TextList addresses, cache::SharedMxCache cache,
                                    std::size_t n, ProgressFn progress) {
  n = std::max<std::size_t>(n, 1);
  const std::size_t total = addresses.size();
  std::vector<Verdict> verdicts(total);
  {
    const runtime::Executor ex = co_await runtime::asio::this_coro::executor;
    const runtime::asio::cancellation_state run = co_await runtime::asio::this_coro::cancellation_state;
    auto [wake_tx, wake_rx] = runtime::unbounded_channel<std::size_t>();
    Waiting waiting(std::move(wake_tx));
    KnownDomains known;
    std::size_t next = 0;
    std::uint64_t done = 0;
    std::size_t since_yield = 0;
    const auto settle = [&](std::size_t i, Verdict v) {
      verdicts[i] = v;
      ++done;
      ++since_yield;
      if (progress) progress(done, total);
    };
    while (done < total) {
      // The phase has just resumed: an abort delivered meanwhile stops it
      // here, before it starts more lookups.
      runtime::stop_if_aborted(run);
      // Start checks in input order before collecting a finished one.
      while (waiting.size() < n && next < total && since_yield < kYieldEvery) {
        const std::size_t i = next++;
        const auto domain = email::checked_domain(email::cell_address(addresses[i]));
        if (!domain) {
          settle(i, Verdict::InvalidFormat);
          continue;
        }
        auto [it, fresh] = known.try_emplace(*domain);
        DomainState& state = it->second;
        if (!fresh) {
          if (state.finished) {
            settle(i, state.verdict);
          } else {
            waiting.join(state.group, i);
          }
        } else if (cache->visit_finished(*domain, [&](const resolver::MxLookup& outcome) {
                     state.verdict = email::lookup_verdict(outcome);
                   })) {
          state.finished = true;
          settle(i, state.verdict);
        } else {
          state.group = waiting.start(i, *domain, *cache, ex);
        }
      }
      if (done == total) break;
      if (since_yield >= kYieldEvery) {
        since_yield = 0;
        co_await runtime::asio::post(ex, runtime::asio::use_awaitable_t<runtime::Executor>{});
        continue;
      }
      std::optional<std::size_t> woke = wake_rx.try_recv();
      if (!woke) {
        since_yield = 0;
        woke = co_await wake_rx.async_recv();
      }
      if (!woke) throw std::logic_error("the DNS phase lost its wake-up channel");
      const std::string_view domain = waiting.domain(*woke);
      DomainState& state = known[domain];
      if (!cache->visit_finished(domain, [&](const resolver::MxLookup& outcome) {
            state.verdict = email::lookup_verdict(outcome);
          })) {
        throw std::logic_error("a lookup woke the DNS phase before it finished");
      }
      state.finished = true;
      waiting.release(*woke, [&, v = state.verdict](std::size_t i) { settle(i, v); });
    }
  }
  progress = nullptr;
  cache.reset();
  co_return build_outcome(std::move(addresses), verdicts);
}

}  // namespace twk_core::engine
