#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/channel.h"
#include "core/runtime/checkpoint.h"
#include "core/runtime/deadline.h"
#include "core/runtime/oneshot.h"
#include "core/runtime/runtime.h"
#include "core/runtime/spawn.h"
#include "core/runtime/spawn_blocking.h"
#include "core/runtime/task_set.h"
#include "tests/support/gate.h"

namespace twk_core::runtime {
namespace {

using namespace std::chrono_literals;

// Sets a flag when destroyed: shows that a cancelled coroutine released what it held.
struct Guard {
  std::shared_ptr<std::atomic<bool>> flag;
  ~Guard() {
    if (flag) *flag = true;
  }
};

Task<int> answer_after(std::chrono::milliseconds d, int v) {
  co_await sleep_for(d);
  co_return v;
}

// Waits far longer than any test; sets `released` when cancelled.
Task<int> slow_until_cancelled(std::shared_ptr<std::atomic<bool>> released) {
  Guard g{std::move(released)};
  co_await sleep_for(10s);
  co_return 0;
}

Task<int> throws_after_a_step() {
  co_await sleep_for(1ms);
  throw std::runtime_error("boom");
}

TEST(Spawn, JoinGivesTheValue) {
  Runtime rt(2);
  auto h = spawn(rt.executor(), answer_after(1ms, 42));
  EXPECT_EQ(block_on(rt.executor(), h.join()), 42);
  EXPECT_TRUE(h.is_finished());
}

// An abort that comes after the end is recorded, and what the task gave stands.
TEST(Spawn, AnAbortAfterTheEndIsRecordedAndTheValueStands) {
  Runtime rt(2);
  auto h = spawn(rt.executor(), answer_after(1ms, 42));
  ASSERT_TRUE(twk_test::eventually([&] { return h.is_finished(); }));
  EXPECT_FALSE(h.abort_handle().abort_requested());
  h.abort();
  EXPECT_TRUE(h.abort_handle().abort_requested());
  EXPECT_EQ(block_on(rt.executor(), h.join()), 42);
}

TEST(Spawn, AnEscapedExceptionIsKeptForJoinAndDoesNotEndTheProcess) {
  Runtime rt(2);
  auto h = spawn(rt.executor(), throws_after_a_step());
  EXPECT_THROW(block_on(rt.executor(), h.join()), std::runtime_error);
  // A detached task that throws is simply finished.
  { auto detached = spawn(rt.executor(), throws_after_a_step()); }
  std::this_thread::sleep_for(20ms);
}

TEST(Spawn, AbortMidWaitReleasesTheSendersWithoutSending) {
  Runtime rt(2);
  auto [tx, rx] = unbounded_channel<int>();
  auto [gate_tx, gate_rx] = unbounded_channel<int>();
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto task = [](UnboundedSender<int> out, UnboundedReceiver<int> gate,
                 std::shared_ptr<std::atomic<bool>> flag,
                 std::shared_ptr<std::atomic<bool>> running) -> Task<int> {
    Guard g{flag};
    *running = true;
    co_await gate.recv();  // never answered
    out.send(1);
    co_return 0;
  }(std::move(tx), std::move(gate_rx), released, started);
  auto h = spawn(rt.executor(), std::move(task));
  // Abort mid-wait: only once the task has taken its first step.
  for (int i = 0; i < 5000 && !*started; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(*started);
  h.abort();
  EXPECT_THROW(block_on(rt.executor(), h.join()), TaskAborted);
  EXPECT_TRUE(*released);
  // The task's sender is gone, so the channel ends without a value.
  auto got = block_on(rt.executor(), rx.recv());
  EXPECT_FALSE(got.has_value());
  (void)gate_tx;
}

TEST(Spawn, AbortBeforeTheFirstStepStillAborts) {
  Runtime rt(1);
  auto h = spawn(rt.executor(), answer_after(50ms, 1));
  h.abort();
  EXPECT_THROW(block_on(rt.executor(), h.join()), TaskAborted);
}

// A handle handed out before its task: an abort that comes first means the
// task never takes a step; otherwise it is an ordinary task.
TEST(SpawnUnder, AnAbortBeforeTheSpawnMeansTheTaskNeverRuns) {
  Runtime rt(2);
  const auto handle = AbortHandle::before_spawn(make_strand(rt.executor()));
  handle.abort();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto held = std::make_shared<int>(0);  // what the task holds, released unused
  const std::weak_ptr<int> watch = held;
  auto task = [](std::shared_ptr<std::atomic<bool>> ran, std::shared_ptr<int>) -> Task<int> {
    *ran = true;
    co_return 1;
  }(ran, std::move(held));
  auto h = spawn_under(handle, std::move(task));
  EXPECT_THROW(block_on(rt.executor(), h.join()), TaskAborted);
  EXPECT_FALSE(*ran);
  EXPECT_TRUE(twk_test::eventually([&] { return watch.expired(); }));
}

TEST(SpawnUnder, GivesTheValueOrStopsWhenAbortedLater) {
  Runtime rt(2);
  const auto plain = AbortHandle::before_spawn(make_strand(rt.executor()));
  EXPECT_EQ(block_on(rt.executor(), spawn_under(plain, answer_after(1ms, 42)).join()), 42);
  EXPECT_TRUE(plain.is_finished());

  const auto later = AbortHandle::before_spawn(make_strand(rt.executor()));
  auto h = spawn_under(later, slow_until_cancelled(nullptr));
  later.abort();
  EXPECT_THROW(block_on(rt.executor(), h.join()), TaskAborted);
}

// Whatever the order of an abort on one thread and the spawn on another, the
// task is stopped: its wait of ten seconds never ends by itself.
TEST(SpawnUnder, AnAbortFromAnotherThreadAlwaysStopsTheTask) {
  Runtime rt(2);
  for (int i = 0; i < 200; ++i) {
    const auto handle = AbortHandle::before_spawn(make_strand(rt.executor()));
    std::thread aborter([handle] { handle.abort(); });
    auto h = spawn_under(handle, slow_until_cancelled(nullptr));
    aborter.join();
    EXPECT_THROW(block_on(rt.executor(), h.join()), TaskAborted) << i;
  }
}

TEST(SpawnUnder, EveryTaskNeedsAHandleOfItsOwn) {
  Runtime rt(1);
  const auto handle = AbortHandle::before_spawn(rt.executor());
  auto first = spawn_under(handle, answer_after(1ms, 1));
  EXPECT_THROW(spawn_under(handle, answer_after(1ms, 2)), std::logic_error);
  EXPECT_THROW(spawn_under(AbortHandle(), answer_after(1ms, 3)), std::logic_error);
  EXPECT_EQ(block_on(rt.executor(), first.join()), 1);
}

TEST(AbortOnDrop, TheLastOwnerGoingAbortsTheTask) {
  Runtime rt(2);
  auto h = spawn(rt.executor(), slow_until_cancelled(nullptr));
  std::optional<AbortOnDrop> moved;
  {
    AbortOnDrop owner(h.abort_handle());
    moved.emplace(std::move(owner));
  }
  EXPECT_FALSE(h.abort_handle().abort_requested());  // the moved-from owner let it be
  moved.reset();
  EXPECT_THROW(block_on(rt.executor(), h.join()), TaskAborted);
}

TEST(SpawnBlocking, GivesTheValueOrEndedAbnormally) {
  Runtime rt(2);
  BlockingPool pool(2);
  auto ok = block_on(rt.executor(), spawn_blocking(pool.executor(), [] { return std::string("x"); }));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "x");
  auto bad = block_on(rt.executor(), spawn_blocking(pool.executor(), []() -> int {
    throw std::runtime_error("job failed");
  }));
  EXPECT_FALSE(bad.has_value());
  auto v = block_on(rt.executor(), spawn_blocking(pool.executor(), [] {}));
  EXPECT_TRUE(v.has_value());
}

TEST(SpawnBlocking, ResumesOnTheAwaitingExecutor) {
  Runtime rt(1);
  BlockingPool pool(1);
  auto t = [](Executor p) -> Task<bool> {
    auto ex = co_await asio::this_coro::executor;
    co_await spawn_blocking(p, [] { std::this_thread::sleep_for(1ms); });
    co_return (co_await asio::this_coro::executor) == ex;
  };
  std::thread::id main_io;
  asio::post(rt.executor(), [&] { main_io = std::this_thread::get_id(); });
  std::this_thread::sleep_for(5ms);
  auto tid = block_on(rt.executor(), [](Executor p) -> Task<std::thread::id> {
    co_await spawn_blocking(p, [] {});
    co_return std::this_thread::get_id();
  }(pool.executor()));
  EXPECT_EQ(tid, main_io);
  EXPECT_TRUE(block_on(rt.executor(), t(pool.executor())));
}

TEST(Channel, EndsWhenTheLastSenderGoesAndKeepsOrder) {
  Runtime rt(4);
  auto [tx, rx] = unbounded_channel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([tx = tx, p]() mutable {
      for (int i = 0; i < 1000; ++i) EXPECT_TRUE(tx.send(p * 1000 + i));
    });
  }
  tx.reset();
  auto consume = [](UnboundedReceiver<int>& r) -> Task<std::vector<int>> {
    std::vector<int> got;
    while (auto v = co_await r.recv()) got.push_back(*v);
    co_return got;
  };
  auto got = block_on(rt.executor(), consume(rx));
  for (auto& t : producers) t.join();
  ASSERT_EQ(got.size(), 4000u);
  std::vector<int> last(4, -1);
  for (int v : got) {
    EXPECT_GT(v % 1000, last[v / 1000] - (last[v / 1000] < 0 ? 1 : 0));
    last[v / 1000] = v % 1000;
  }
}

TEST(Channel, SendToAClosedReceiverReportsFalse) {
  auto [tx, rx] = unbounded_channel<int>();
  EXPECT_TRUE(tx.send(1));
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(2));
}

TEST(Channel, CancelledReceiveLosesNoValue) {
  Runtime rt(2);
  auto [tx, rx] = unbounded_channel<int>();
  auto h = spawn(rt.executor(), rx.recv());
  std::this_thread::sleep_for(5ms);
  h.abort();
  EXPECT_THROW(block_on(rt.executor(), h.join()), TaskAborted);
  EXPECT_TRUE(tx.send(7));
  auto v = block_on(rt.executor(), rx.recv());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, 7);
}

Task<void> receive_one(UnboundedReceiver<int>& rx, std::atomic<bool>& received) {
  co_await rx.recv();
  received = true;
}

TEST(Channel, TheSenderLeavesTheWaitersContextAloneOnceTheValueIsIn) {
  // The waiter's owner may end its io_context as soon as the value has been
  // handled; the sending thread must be done with that context by then.
  for (int round = 0; round < 2000; ++round) {
    auto io = std::make_unique<asio::io_context>();
    auto [tx, rx] = unbounded_channel<int>();
    std::atomic<bool> received{false};
    asio::co_spawn(io->get_executor(), receive_one(rx, received), asio::detached);
    io->poll();
    std::thread sender([&tx = tx] { tx.send(1); });
    while (!received) {
      io->restart();
      io->poll();
    }
    io.reset();
    sender.join();
  }
}

TEST(OneShot, ValueOrClosedWithoutValue) {
  Runtime rt(2);
  {
    auto [tx, rx] = oneshot<std::string>();
    std::thread t([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send("done")); });
    auto v = block_on(rt.executor(), rx.recv());
    t.join();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, "done");
  }
  {
    auto [tx, rx] = oneshot<int>();
    std::thread t([tx = std::move(tx)]() mutable { tx.reset(); });
    EXPECT_FALSE(block_on(rt.executor(), rx.recv()).has_value());
    t.join();
  }
  {
    auto [tx, rx] = oneshot<int>();
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(1));
  }
}

TEST(TaskSet, YieldsInCompletionOrder) {
  Runtime rt(2);
  auto t = []() -> Task<std::vector<int>> {
    TaskSet<int> set(co_await asio::this_coro::executor);
    // Gaps wide enough that a loaded machine cannot reorder the timers.
    set.spawn(answer_after(400ms, 3));
    set.spawn(answer_after(1ms, 1));
    set.spawn(answer_after(200ms, 2));
    std::vector<int> got;
    while (auto v = co_await set.next()) got.push_back(*v);
    co_return got;
  };
  EXPECT_EQ(block_on(rt.executor(), t()), (std::vector<int>{1, 2, 3}));
}

TEST(TaskSet, DroppingCancelsUnfinishedChildren) {
  Runtime rt(2);
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto t = [&]() -> Task<int> {
    TaskSet<int> set(co_await asio::this_coro::executor);
    set.spawn(slow_until_cancelled(released));
    set.spawn(answer_after(1ms, 5));
    auto first = co_await set.next();
    co_return *first;
  };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(block_on(rt.executor(), t()), 5);
  for (int i = 0; i < 100 && !*released; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(*released);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(TaskSet, AChildExceptionReachesTheParent) {
  Runtime rt(2);
  auto t = []() -> Task<int> {
    TaskSet<int> set(co_await asio::this_coro::executor);
    set.spawn(throws_after_a_step());
    co_return *(co_await set.next());
  };
  EXPECT_THROW(block_on(rt.executor(), t()), std::runtime_error);
}

// A task on a strand turned by hand, aborted from outside after its first
// step: the abort waits on the strand behind the step that the task queued.
// The body is given the task's abort flag.
struct AbortedAfterOneStep {
  template <class Body>
  explicit AbortedAfterOneStep(Body body) {
    joined = spawn_under(handle, body(handle.flag()));
    io.poll_one();
    handle.abort();
    io.run();
  }

  bool aborted() {
    bool threw = false;
    asio::co_spawn(
        io,
        [](JoinHandle<void> j, bool& threw) -> Task<void> {
          try {
            co_await j.join();
          } catch (const TaskAborted&) {
            threw = true;
          }
        }(std::move(joined), threw),
        asio::detached);
    io.restart();
    io.run();
    return threw;
  }

  asio::io_context io;
  AbortHandle handle = AbortHandle::before_spawn(make_strand(io.get_executor()));
  JoinHandle<void> joined;
};

// Long work without a wait: its next checkpoint lets the abort in and stops there.
TEST(Checkpoint, LetsInTheAbortQueuedBehindTheTaskAndStopsThere) {
  int steps = 0;
  AbortedAfterOneStep run([&](AbortFlag) -> Task<void> {
    for (;;) {
      ++steps;
      co_await checkpoint();
    }
  });
  EXPECT_EQ(steps, 2);  // the step queued before the abort, then no other
  EXPECT_TRUE(run.aborted());
}

// The owner resumes after its abort was delivered and would start a child
// before its next wait: the set starts none and throws the abort instead.
TEST(TaskSet, AnOwnerThatWasAbortedStartsNoChild) {
  int children = 0;
  auto child = [&]() -> Task<int> {
    ++children;
    co_return 0;
  };
  AbortedAfterOneStep run([&](AbortFlag) -> Task<void> {
    const Executor ex = co_await asio::this_coro::executor;
    TaskSet<int> set(ex, co_await asio::this_coro::cancellation_state);
    co_await asio::post(ex, asio::use_awaitable_t<Executor>{});  // queued before the abort
    co_await asio::post(ex, asio::use_awaitable_t<Executor>{});  // resumes after it was delivered
    set.spawn(child());
  });
  EXPECT_EQ(children, 0);
  EXPECT_TRUE(run.aborted());
}

// The owner resumes from a step queued ahead of its abort, which has been
// asked for but not delivered yet: with the owner's flag the set starts no
// child and throws the abort; the flag was raised as abort() returned.
TEST(TaskSet, AnOwnerWhoseAbortIsOnItsWayStartsNoChild) {
  int children = 0;
  bool raised_before_the_step = false;
  auto child = [&]() -> Task<int> {
    ++children;
    co_return 0;
  };
  AbortedAfterOneStep run([&](AbortFlag flag) -> Task<void> {
    const Executor ex = co_await asio::this_coro::executor;
    TaskSet<int> set(ex, co_await asio::this_coro::cancellation_state, flag);
    co_await asio::post(ex, asio::use_awaitable_t<Executor>{});  // queued before the abort
    raised_before_the_step = flag.raised();
    set.spawn(child());
  });
  EXPECT_TRUE(raised_before_the_step);
  EXPECT_EQ(children, 0);
  EXPECT_TRUE(run.aborted());
  EXPECT_FALSE(AbortFlag().raised());
  EXPECT_FALSE(AbortHandle().flag().raised());
}

TEST(Deadline, ResultInTimeOrTimeOutCancellingTheOp) {
  Runtime rt(2);
  auto in_time = block_on(rt.executor(), with_deadline(answer_after(1ms, 9), 1s));
  ASSERT_TRUE(in_time.has_value());
  EXPECT_EQ(*in_time, 9);

  auto released = std::make_shared<std::atomic<bool>>(false);
  auto start = std::chrono::steady_clock::now();
  auto late = block_on(rt.executor(), with_deadline(slow_until_cancelled(released), 20ms));
  EXPECT_FALSE(late.has_value());
  EXPECT_TRUE(*released);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Deadline, AbortReachesTheOperationInside) {
  Runtime rt(2);
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto body = [](std::shared_ptr<std::atomic<bool>> s, std::shared_ptr<std::atomic<bool>> r) -> Task<int> {
    *s = true;
    co_return co_await slow_until_cancelled(std::move(r));
  };
  auto h = spawn(rt.executor(), with_deadline(body(started, released), 10s));
  // Abort only once the operation runs (an abort before the first step never starts it).
  for (int i = 0; i < 5000 && !*started; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(*started);
  std::this_thread::sleep_for(2ms);
  h.abort();
  EXPECT_THROW(block_on(rt.executor(), h.join()), TaskAborted);
  EXPECT_TRUE(*released);
}

}  // namespace
}  // namespace twk_core::runtime

namespace twk_core::runtime {
namespace {

Task<std::variant<int, std::string>> variant_after(std::chrono::milliseconds d) {
  co_await sleep_for(d);
  co_return std::string("text");
}

TEST(Deadline, AnOperationThatReturnsAVariantKeepsItsType) {
  Runtime rt(1);
  auto r = block_on(rt.executor(), with_deadline(variant_after(std::chrono::milliseconds(1)),
                                                 std::chrono::seconds(5)));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<std::string>(*r), "text");
  auto late = block_on(rt.executor(), with_deadline(variant_after(std::chrono::seconds(5)),
                                                    std::chrono::milliseconds(5)));
  EXPECT_FALSE(late.has_value());
}

}  // namespace
}  // namespace twk_core::runtime
