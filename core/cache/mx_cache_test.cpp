/*
 * Tests MxCache against a fake resolver. It checks that parties of one domain text share one
 * resolver call, whether they wait at once or arrive later, and that keys are compared byte for
 * byte with failed outcomes kept. It also checks that one slow domain leaves others alone, that
 * cancelling a waiter does not stop the lookup, and that releasing the cache does. The callback,
 * in-place read and abort-flag paths are covered too. Most tests drive a multi-threaded
 * runtime::Runtime through block_on and spawn, and poll with eventually() on gates rather than
 * sleeping for fixed times.
 */
#include "core/cache/mx_cache.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/runtime/block_on.h"
#include "core/runtime/deadline.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"
#include "core/runtime/task_set.h"
#include "tests/support/fake_resolver.h"

namespace twk_core::cache {
namespace {

using namespace std::chrono_literals;
using resolver::MxLookup;
using resolver::MxLookupError;
using twk_test::FakeResolver;
using twk_test::Gate;
using twk_test::eventually;
using twk_test::mx;

// Looks every domain up at the same time; results in the given order.
runtime::Task<std::vector<MxLookup>> lookup_all(SharedMxCache cache, std::vector<std::string> domains) {
  // Each lookup runs as its own child task, so every waiter is inside the cache at the same time;
  // each child carries its index because next() yields results in the order they finish.
  runtime::TaskSet<std::pair<std::size_t, MxLookup>> set(co_await runtime::asio::this_coro::executor);
  for (std::size_t i = 0; i < domains.size(); ++i) {
    // Cache handle, index and domain are coroutine parameters taken by value, so each child owns
    // its copies after the loop moves on to the next domain.
    set.spawn([](SharedMxCache c, std::size_t k, std::string d) -> runtime::Task<std::pair<std::size_t, MxLookup>> {
      co_return std::pair{k, co_await c->lookup(std::move(d))};
    }(cache, i, domains[i]));
  }
  // Sized up front and filled by index; next() returns empty once every child has finished, which
  // ends the loop.
  std::vector<MxLookup> out(domains.size());
  while (auto r = co_await set.next()) out[r->first] = std::move(r->second);
  co_return out;
}

TEST(MxCache, ConcurrentWaitersOfOneDomainShareOneLookup) {
  runtime::Runtime rt(4);
  auto resolver = FakeResolver::create();
  resolver->answer("example.com", mx("mx.example.com."));
  // The 20 ms delay keeps the first lookup in flight while the other four arrive, so they must
  // join it rather than find a stored outcome.
  resolver->delay_all(20ms);
  auto cache = MxCache::create(resolver);
  auto got = runtime::block_on(rt.executor(), lookup_all(cache, std::vector<std::string>(5, "example.com")));
  // Five waiters and one call: the entry made by the first is the one the other four await.
  EXPECT_EQ(resolver->calls(), 1u);
  for (const auto& g : got) EXPECT_EQ(g, mx("mx.example.com."));
  // A later party gets the stored result at once.
  EXPECT_EQ(runtime::block_on(rt.executor(), cache->lookup("example.com")), mx("mx.example.com."));
  EXPECT_EQ(resolver->calls(), 1u);
}

TEST(MxCache, KeysAreByteExactAndFailuresAreKept) {
  runtime::Runtime rt(2);
  auto resolver = FakeResolver::create();
  resolver->answer("gone.org", MxLookup(MxLookupError::NoSuchDomain));
  auto cache = MxCache::create(resolver);
  // The first four differ only in case, a trailing dot or a leading space, so each is its own key:
  // six calls in the first round, none in the second.
  const std::vector<std::string> domains = {"Example.com", "example.com", "example.com.", " example.com",
                                            "fail.net", "gone.org"};
  for (int round = 0; round < 2; ++round)
    for (const auto& d : domains) (void)runtime::block_on(rt.executor(), cache->lookup(d));
  EXPECT_EQ(resolver->calls(), domains.size());
  EXPECT_EQ(cache->size(), domains.size());
  // fail.net was given no answer; the test expects LookupFailed from the fake, and the cache
  // returns it again without a new call.
  EXPECT_EQ(runtime::block_on(rt.executor(), cache->lookup("fail.net")), MxLookup(MxLookupError::LookupFailed));
  EXPECT_EQ(runtime::block_on(rt.executor(), cache->lookup("gone.org")), MxLookup(MxLookupError::NoSuchDomain));
  // A new run (a new cache) asks again.
  auto next_run = MxCache::create(resolver);
  (void)runtime::block_on(rt.executor(), next_run->lookup("fail.net"));
  // Two calls for fail.net, one per cache: the memo lives and dies with its cache.
  EXPECT_EQ(resolver->calls_for("fail.net"), 2u);
}

TEST(MxCache, ASlowDomainDelaysOnlyItsOwnAddresses) {
  runtime::Runtime rt(2);
  auto resolver = FakeResolver::create();
  Gate slow;
  resolver->gate("slow.com", slow);
  resolver->answer("fast.com", mx("mx.fast.com."));
  auto cache = MxCache::create(resolver);
  auto pending = runtime::spawn(rt.executor(), cache->lookup("slow.com"));
  // Waits until the resolver is actually held at the gate, so fast.com is asked while slow.com is
  // in flight and the map lock must not be held across that wait.
  ASSERT_TRUE(eventually([&] { return slow.waiting() == 1; }));
  EXPECT_EQ(runtime::block_on(rt.executor(), cache->lookup("fast.com")), mx("mx.fast.com."));
  EXPECT_FALSE(pending.is_finished());
  slow.open();
  // slow.com had a gate but no answer, so opening the gate ends it as LookupFailed.
  EXPECT_EQ(runtime::block_on(rt.executor(), pending.join()), MxLookup(MxLookupError::LookupFailed));
}

TEST(MxCache, TheLookupGoesOnWhenItsFirstWaiterIsCancelled) {
  runtime::Runtime rt(2);
  auto resolver = FakeResolver::create();
  Gate gate;
  resolver->gate("example.com", gate);
  resolver->answer("example.com", mx("mx."));
  auto cache = MxCache::create(resolver);
  auto first = runtime::spawn(rt.executor(), cache->lookup("example.com"));
  // The first party must be waiting at the gate before the second is spawned, so the second joins
  // the lookup instead of starting one.
  ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
  auto second = runtime::spawn(rt.executor(), cache->lookup("example.com"));
  first.abort();
  EXPECT_THROW((void)runtime::block_on(rt.executor(), first.join()), runtime::TaskAborted);
  gate.open();
  EXPECT_EQ(runtime::block_on(rt.executor(), second.join()), mx("mx."));
  EXPECT_EQ(resolver->calls(), 1u);
  // No cancel reached the resolver: the abort ended only the first waiter's wait, and the second
  // got the answer.
  EXPECT_EQ(resolver->cancelled(), 0u);
}

TEST(MxCache, ReleasingTheCacheStopsItsUnfinishedLookups) {
  runtime::Runtime rt(2);
  auto resolver = FakeResolver::create();
  Gate never;
  resolver->gate_all(never);
  {
    auto cache = MxCache::create(resolver);
    auto waiter = runtime::spawn(rt.executor(), cache->lookup("example.com"));
    ASSERT_TRUE(eventually([&] { return never.waiting() == 1; }));
    waiter.abort();
    EXPECT_THROW((void)runtime::block_on(rt.executor(), waiter.join()), runtime::TaskAborted);
    // Even with its only waiter gone, the entry keeps the lookup alive; the resolver sees a cancel
    // only when the cache itself is released at the end of this scope.
    EXPECT_EQ(resolver->cancelled(), 0u);  // the cache still holds the lookup
  }
  // The cancel follows the cache's release asynchronously, so the counts are polled rather than
  // checked at once.
  EXPECT_TRUE(eventually([&] { return resolver->cancelled() == 1 && resolver->in_flight() == 0; }));
}

TEST(MxCache, CallbacksAndInPlaceReadsShareTheOneLookup) {
  runtime::Runtime rt(2);
  auto resolver = FakeResolver::create();
  Gate gate;
  resolver->gate("example.com", gate);
  resolver->answer("example.com", mx("mx.example.com."));
  auto cache = MxCache::create(resolver);
  const auto read = [&](const std::string& d) {
    std::optional<MxLookup> seen;
    const bool done = cache->visit_finished(d, [&](const MxLookup& l) { seen = l; });
    EXPECT_EQ(done, seen.has_value());
    return seen;
  };
  // An unasked domain reads as false, and visit_finished makes no entry, unlike when_finished.
  EXPECT_FALSE(read("example.com"));  // never asked: nothing is made
  EXPECT_EQ(cache->size(), 0u);
  std::atomic<int> woken{0};
  // This first call makes the entry and starts the lookup; the lookup() and the second callback
  // below join it, so calls() stays 1.
  cache->when_finished("example.com", rt.executor(), [&] { ++woken; });
  auto waiter = runtime::spawn(rt.executor(), cache->lookup("example.com"));
  cache->when_finished("example.com", rt.executor(), [&] { ++woken; });
  ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
  EXPECT_FALSE(read("example.com"));  // still running
  gate.open();
  EXPECT_EQ(runtime::block_on(rt.executor(), waiter.join()), mx("mx.example.com."));
  // Callbacks may run on any runtime thread, hence the atomic counter and the polling.
  ASSERT_TRUE(eventually([&] { return woken == 2; }));
  EXPECT_EQ(read("example.com"), mx("mx.example.com."));
  // Once read in place the outcome stays; later parties get it at once.
  cache->when_finished("example.com", rt.executor(), [&] { ++woken; });
  // Once the lookup has finished, when_finished calls done at once, on this thread, so the count
  // is 3 without polling.
  EXPECT_EQ(woken, 3);
  EXPECT_EQ(runtime::block_on(rt.executor(), cache->lookup("example.com")), mx("mx.example.com."));
  EXPECT_EQ(resolver->calls(), 1u);
  EXPECT_EQ(cache->size(), 1u);
}

TEST(MxCache, AFailedOutcomeIsReadInPlaceLikeAnAnswer) {
  runtime::Runtime rt(2);
  auto resolver = FakeResolver::create();
  resolver->answer("gone.org", MxLookup(MxLookupError::NoSuchDomain));
  auto cache = MxCache::create(resolver);
  std::atomic<bool> woken{false};
  // when_finished alone starts the lookup; nothing here calls lookup().
  cache->when_finished("gone.org", rt.executor(), [&] { woken = true; });
  ASSERT_TRUE(eventually([&] { return woken.load(); }));
  std::optional<MxLookup> seen;
  EXPECT_TRUE(cache->visit_finished("gone.org", [&](const MxLookup& l) { seen = l; }));
  EXPECT_EQ(seen, MxLookup(MxLookupError::NoSuchDomain));
  EXPECT_EQ(runtime::block_on(rt.executor(), cache->lookup("gone.org")), MxLookup(MxLookupError::NoSuchDomain));
  EXPECT_EQ(resolver->calls(), 1u);
}

// The exception that `f` throws, if any.
template <class F>
std::exception_ptr thrown_by(F&& f) {
  // Only what f throws is captured; a normal return gives nullptr.
  try {
    f();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The run's abort asked for while a lookup's task waits on the run's strand to
// start (made by when_finished, its first step queued there), and before a
// lookup is made: neither reaches the resolver, and each ends as an aborted
// wait does, for the party woken and for one that reads it in place.
TEST(MxCache, NoLookupStartsOnceTheRunsAbortIsAskedFor) {
  // The io_context is not run until later, so the strand holds when_finished's first step, not yet
  // executed, when the abort is raised.
  boost::asio::io_context worker;
  const runtime::Executor strand = runtime::make_strand(worker.get_executor());
  const auto run = runtime::AbortHandle::before_spawn(strand);
  auto resolver = FakeResolver::create(mx("mx."));
  // The cache is given the run's abort flag, so it can see the abort raised below.
  auto cache = MxCache::create(resolver, run.flag());
  int woken = 0;
  cache->when_finished("queued.com", strand, [&] { ++woken; });
  run.abort();
  // later.com is asked only after the abort; its outcome comes back through a std::future.
  auto later = runtime::asio::co_spawn(strand, cache->lookup("later.com"), runtime::asio::use_future);
  // Draining the strand runs the queued step and the later lookup, both after the flag is raised,
  // so neither asks the resolver.
  worker.run();
  EXPECT_EQ(resolver->calls(), 0u);
  // The callback still runs exactly once although its lookup never reached the resolver.
  EXPECT_EQ(woken, 1);
  const auto read_in_place = [&] { cache->visit_finished("queued.com", [](const MxLookup&) {}); };
  // Reading queued.com in place rethrows the cancellation that ended its lookup, as visit_finished
  // rethrows what escaped it.
  EXPECT_TRUE(runtime::is_cancellation(thrown_by(read_in_place)));
  EXPECT_TRUE(runtime::is_cancellation(thrown_by([&] { (void)later.get(); })));
}

}  // namespace
}  // namespace twk_core::cache
