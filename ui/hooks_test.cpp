// Context, effects, memos, signals after their scope, tasks and coroutines.
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/runtime/deadline.h"
#include "core/runtime/spawn_blocking.h"
#include "ui/tasks.h"
#include "ui/test_dom.h"

namespace twk_ui {
namespace {

using namespace std::chrono_literals;

// --- context ---

struct Theme {
  std::string name;
};
struct Missing {};

std::string g_seen;

Node Leaf() {
  // Theme must come from an ancestor, while the Missing lookup is optional; no component provides
  // Missing, so the second half is always "none".
  g_seen = use_context<Theme>().name + "|" + (try_use_context<Missing>() ? "missing?" : "none");
  return h("i").text(g_seen);
}

struct InnerProps {
  bool override_theme;
  bool operator==(const InnerProps&) const = default;
};

Node Inner(const InnerProps& p) {
  // Only the instance with override_theme set provides its own Theme, which shadows Outer's for
  // its subtree; the flag is fixed per instance, so the hook order stays the same.
  if (p.override_theme) provide_context(Theme{"inner"});
  return h("section").child(component(Leaf));
}

Node Outer() {
  provide_context(Theme{"outer"});
  return h("main").child(component(Inner, InnerProps{false})).child(component(Inner, InnerProps{true}));
}

TEST(Context, FoundByTypeFromTheNearestAncestor) {
  TestDom dom;
  dom.mount(Outer);
  auto leaves = dom.by_tag("i");
  ASSERT_EQ(leaves.size(), 2u);
  // The first Inner provides nothing, so its Leaf finds Outer's value; the second finds its own
  // nearer "inner".
  EXPECT_EQ(leaves[0]->text_content(), "outer|none");
  EXPECT_EQ(leaves[1]->text_content(), "inner|none");
}

Node NoProvider() {
  // No ancestor provides Theme, so use_context throws logic_error and the render never returns.
  use_context<Theme>();
  return h("p").text("unreachable");
}

TEST(Context, AMissingContextFailsThatRenderOnly) {
  TestDom dom;
  dom.mount(NoProvider);  // the component throws; the interface goes on with nothing shown
  // The failed render leaves the page empty instead of ending the program.
  EXPECT_EQ(dom.html(), "");
}

// --- effects and memos ---

Signal<int> g_read;
Signal<int> g_other;
Signal<int> g_peeked;
std::vector<std::string> g_log;

Node Effects() {
  g_read = use_signal([] { return 1; });
  g_other = use_signal([] { return 100; });
  g_peeked = use_signal([] { return 7; });
  // Only the render reads g_other, so a write to it re-renders without touching the memo or the
  // effect.
  const int other = g_other.get();
  // get() subscribes the effect to g_read; peek() reads g_peeked without subscribing.
  use_effect([] { g_log.push_back("effect " + std::to_string(g_read.get()) + " " + std::to_string(g_peeked.peek())); });
  // The memo reads g_read alone, so only a write to g_read marks it dirty.
  const int doubled = use_memo([] {
    g_log.push_back("memo");
    return g_read.get() * 2;
  });
  return h("p").attr("id", "m").text(std::to_string(doubled) + "/" + std::to_string(other));
}

TEST(EffectsAndMemos, ReRunOnWhatTheyReadOnly) {
  g_log.clear();
  TestDom dom;
  dom.mount(Effects);
  // The memo is computed during the render, and the effect runs after the commit, so "memo" comes
  // first; doubled is 1 * 2 = 2 and other is 100.
  EXPECT_EQ(g_log, (std::vector<std::string>{"memo", "effect 1 7"}));
  EXPECT_EQ(dom.by_id("m")->text_content(), "2/100");

  g_log.clear();
  // The component re-renders, but the memo stays clean and the effect is not notified, so only the
  // text changes.
  g_other.set(101);  // read by the render alone
  dom.run_until_idle();
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(dom.by_id("m")->text_content(), "2/101");

  g_peeked.set(8);  // only peeked: nothing re-runs
  dom.run_until_idle();
  EXPECT_TRUE(g_log.empty());

  // Both the memo and the effect re-run; the effect's peek now sees 8, and doubled is 5 * 2 = 10.
  g_read.set(5);
  dom.run_until_idle();
  EXPECT_EQ(g_log, (std::vector<std::string>{"memo", "effect 5 8"}));
  EXPECT_EQ(dom.by_id("m")->text_content(), "10/101");
}

Signal<bool> g_selected_set;
Signal<std::optional<int>> g_selected;

Node Preselect() {
  g_selected = use_signal([] { return std::optional<int>(); });
  // A one-time default: the effect peeks, so it never runs again.
  use_effect([] {
    // The write marks the render dirty, since the render read g_selected with get(); the effect
    // itself never subscribes.
    if (!g_selected.peek()) g_selected.set(3);
  });
  return h("p").attr("id", "sel").text(std::to_string(g_selected.get().value_or(-1)));
}

TEST(EffectsAndMemos, AnEffectRunsAfterTheFirstCommitAndItsWriteRendersAgain) {
  TestDom dom;
  dom.mount(Preselect);
  // Mount runs until idle, so the effect and the render its write caused are both done here.
  EXPECT_EQ(dom.by_id("sel")->text_content(), "3");
  g_selected.set(1);
  dom.run_until_idle();
  // The effect does not run again, so 1 stays.
  EXPECT_EQ(dom.by_id("sel")->text_content(), "1");  // the default does not override the user
}

// --- signals after their scope, tasks cancelled on unmount ---

Signal<bool> g_show;
Signal<int> g_child_signal;
// Atomics, since guards are counted from the task's frame as it is torn down.
std::atomic<int> g_guards{0};
std::atomic<int> g_steps{0};

struct Guard {
  ~Guard() { ++g_guards; }
};

Node Worker() {
  g_child_signal = use_signal([] { return 0; });
  // use_hook runs its initializer once per mount, so the task is spawned once; the 0 is only the
  // hook's stored value.
  use_hook([] {
    spawn([]() -> Task<void> {
      // Guard's destructor counts one when the coroutine frame is destroyed, whether it finishes
      // or is cancelled.
      Guard guard;
      ++g_steps;
      co_await twk_core::runtime::sleep_for(1h);  // cancelled long before
      ++g_steps;
    }());
    return 0;
  });
  return h("p").attr("id", "worker").text("busy");
}

Node Toggle() {
  g_show = use_signal([] { return true; });
  return h("div").child(g_show.get() ? component(Worker) : text("gone"));
}

TEST(Tasks, ACancelledTaskOfAnUnmountedComponentRunsItsGuards) {
  g_guards = 0;
  g_steps = 0;
  TestDom dom;
  dom.mount(Toggle);
  // The task ran up to its sleep and is suspended there; its guard is still alive.
  EXPECT_EQ(g_steps, 1);
  EXPECT_EQ(g_guards, 0);
  // A copy of the signal that outlives the component that owns it.
  auto orphan = g_child_signal;

  // Hiding Worker unmounts it, which cancels its task: the guard is destroyed (1) and the step
  // after the sleep never runs.
  g_show.set(false);
  dom.run_until_idle();
  EXPECT_EQ(dom.by_id("worker"), nullptr);
  EXPECT_EQ(g_guards, 1);
  EXPECT_EQ(g_steps, 1);

  // The unmounted component's signal is a checked no-op now.
  EXPECT_FALSE(orphan.alive());
  orphan.set(5);
  EXPECT_EQ(orphan.get(), 0);
}

std::optional<int> g_job_value;
bool g_job_failed = false;

Node Jobs() {
  use_hook([] {
    spawn([]() -> Task<void> {
      // Dereferencing the result gives the job's return value, 42.
      g_job_value = *co_await twk_core::runtime::spawn_blocking(blocking_executor(), [] {
        std::this_thread::sleep_for(20ms);  // work the test must wait for, not a timing guess
        return 42;
      });
      // This job throws, so its result holds no value and g_job_failed becomes true.
      auto failed = co_await twk_core::runtime::spawn_blocking(blocking_executor(), []() -> int {
        throw std::runtime_error("boom");
      });
      g_job_failed = !failed.has_value();
    }());
    return 0;
  });
  return empty();
}

TEST(Tasks, AwaitBlockingJobsAndTheirAbnormalEnd) {
  g_job_value.reset();
  g_job_failed = false;
  TestDom dom;
  dom.mount(Jobs);  // mount runs until idle, which waits for the jobs
  EXPECT_EQ(g_job_value, 42);
  EXPECT_TRUE(g_job_failed);
}

// Set by the test for the component's task, and cleared before rt is destroyed.
twk_core::runtime::Runtime* g_rt = nullptr;
Signal<std::string> g_run_state;

Node Runner() {
  g_run_state = use_signal([] { return std::string("idle"); });
  use_hook([] {
    spawn([]() -> Task<void> {
      // The runtime task runs on rt's executor, apart from the interface task that awaits it.
      auto run = twk_core::runtime::spawn(g_rt->executor(), []() -> Task<int> {
        co_await twk_core::runtime::sleep_for(5ms);
        co_return 7;
      }());
      g_run_state.set("running");
      // join() yields the task's co_return value, so the state becomes "done 7".
      const int v = co_await run.join();
      g_run_state.set("done " + std::to_string(v));
      auto stuck = twk_core::runtime::spawn(g_rt->executor(), []() -> Task<int> {
        co_await twk_core::runtime::sleep_for(1h);
        co_return 0;
      }());
      // Aborting before the join makes join() throw TaskAborted instead of waiting the hour.
      stuck.abort_handle().abort();
      try {
        co_await stuck.join();
      } catch (const twk_core::runtime::TaskAborted&) {
        g_run_state.set("aborted");
      }
    }());
    return 0;
  });
  return h("p").attr("id", "run").text(g_run_state.get());
}

TEST(Tasks, AwaitARuntimeTaskAndAbortOne) {
  twk_core::runtime::Runtime rt(2);
  g_rt = &rt;
  TestDom dom;
  dom.mount(Runner);
  // The state goes idle, running, done 7, aborted; run_until returns false if "aborted" is never
  // seen.
  ASSERT_TRUE(dom.run_until([&] { return dom.by_id("run")->text_content() == "aborted"; }));
  g_rt = nullptr;
}

// --- coroutines ---

struct Msg {
  std::string text;
};
Signal<std::vector<std::string>> g_received;

Node Sender() {
  // The handle is found by message type, here the coroutine that the ancestor Receiver starts with
  // use_coroutine<Msg>.
  auto co = use_coroutine_handle<Msg>();
  return h("button").attr("id", "send").onclick([co](Event&) { co.send(Msg{"hello"}); }).text("send");
}

Node Receiver() {
  auto received = use_signal([] { return std::vector<std::string>{}; });
  g_received = received;
  std::string prefix(40, '>');  // a capture too long for any small-string buffer
  // Captures are by value, so received and prefix live with the coroutine; prefix.substr(0, 1) is
  // ">", giving ">hello".
  use_coroutine<Msg>([received, prefix](UnboundedReceiver<Msg> rx) -> Task<void> {
    // recv() yields an empty optional when the channel ends, which ends the loop.
    while (auto m = co_await rx.recv()) {
      received.update([&](auto& v) { v.push_back(prefix.substr(0, 1) + m->text); });
    }
  });
  return h("div").child(component(Sender)).child(h("p").attr("id", "count").text(std::to_string(g_received.get().size())));
}

TEST(Coroutines, HandleFoundByMessageTypeDeliversToTheTask) {
  TestDom dom;
  dom.mount(Receiver);
  dom.click(*dom.by_id("send"));
  dom.click(*dom.by_id("send"));
  EXPECT_EQ(g_received.peek(), (std::vector<std::string>{">hello", ">hello"}));
  // Receiver read g_received with get(), so each update re-renders the count.
  EXPECT_EQ(dom.by_id("count")->text_content(), "2");
}

// --- thread checks ---

Signal<int> g_thread_signal;
Node ThreadOwner() {
  g_thread_signal = use_signal([] { return 1; });
  return empty();
}

TEST(SignalsDeathTest, UseOffTheInterfaceThreadAborts) {
  // The threadsafe style runs the death test in a fresh process, as the test starts a thread of
  // its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TestDom dom;
        dom.mount(ThreadOwner);
        std::thread([] { g_thread_signal.set(2); }).join();
      },
      "off the interface thread");
}

}  // namespace
}  // namespace twk_ui

namespace twk_ui {
namespace {

// --- handlers run in the component that made them ---

struct PickProps {
  // Callbacks never compare equal, so PickButton re-renders with PickView and always holds the
  // newest on_pick.
  EventHandler onclick;
  bool operator==(const PickProps&) const = default;
};

Node PickButton(const PickProps& p) { return h("button").attr("id", "pick").onclick(p.onclick).text("Choose"); }

Signal<bool> g_picking;
Signal<std::string> g_picked;
twk_core::runtime::UnboundedSender<std::string>* g_dialog = nullptr;

Node PickView() {
  g_picking = use_signal(false);
  g_picked = use_signal(std::string());
  // Made while PickView renders, so the callback runs in PickView's scope and what it spawns
  // belongs to PickView.
  auto on_pick = [](Event&) {
    g_picking.set(true);  // hides the button that reported the click
    auto [tx, rx] = twk_core::runtime::unbounded_channel<std::string>();
    // The static sender outlives the handler, and g_dialog lets the test answer through it.
    static twk_core::runtime::UnboundedSender<std::string> keep;
    keep = std::move(tx);
    g_dialog = &keep;
    auto answers = std::make_shared<UnboundedReceiver<std::string>>(std::move(rx));
    // Stored if the channel ends without an answer.
    const std::string fallback(40, '?');
    // This task belongs to PickView, so removing PickButton on the next render does not cancel it.
    spawn([answers, fallback]() -> Task<void> {
      auto answer = co_await answers->recv();
      g_picked.set(answer.value_or(fallback));
      g_picking.set(false);
    });
  };
  return h("div").child(g_picking.get() ? text("waiting") : component(PickButton, PickProps{on_pick}))
      .child(h("p").attr("id", "picked").text(g_picked.get()));
}

TEST(Tasks, AHandlerPassedDownSpawnsInTheComponentThatMadeIt) {
  TestDom dom;
  dom.mount(PickView);
  dom.click(*dom.by_id("pick"));
  EXPECT_EQ(dom.by_id("pick"), nullptr);  // the button is gone, its task is not
  ASSERT_TRUE(g_dialog);
  // The answer resumes the task, which stores it and clears g_picking, so the button comes back.
  g_dialog->send("/tmp/list.csv");
  dom.run_until_idle();
  EXPECT_EQ(dom.by_id("picked")->text_content(), "/tmp/list.csv");
  EXPECT_TRUE(dom.by_id("pick"));
  // Releases the static sender before the test ends.
  g_dialog->reset();
  g_dialog = nullptr;
}

// --- batching and order of renders ---

Signal<int> g_shared;
std::vector<std::string> g_renders;

struct KidProps {
  int from_parent;
  bool operator==(const KidProps&) const = default;
};

Node Kid(const KidProps& p) {
  // Records each render with the prop and the signal it saw.
  g_renders.push_back("kid " + std::to_string(p.from_parent) + " " + std::to_string(g_shared.get()));
  return h("i").text(std::to_string(p.from_parent + g_shared.get()));
}

Node Dad() {
  g_shared = use_signal(0);
  const int v = g_shared.get();
  g_renders.push_back("dad " + std::to_string(v));
  // Two writes in one handler are batched into a single step.
  return h("div").attr("id", "dad").onclick([](Event&) {
    g_shared.set(1);
    g_shared.set(2);
  }).child(component(Kid, KidProps{v * 10}));
}

TEST(Renders, BatchedPerEventParentsFirstAndEachOnce) {
  g_renders.clear();
  TestDom dom;
  dom.mount(Dad);
  g_renders.clear();
  const auto batches = dom.batches();
  dom.click(*dom.by_id("dad"));
  // Two writes, one render of each, the parent first; the child sees both.
  EXPECT_EQ(g_renders, (std::vector<std::string>{"dad 2", "kid 20 2"}));
  // One batch of patches for the whole event.
  EXPECT_EQ(dom.batches() - batches, 1u);
  // from_parent is 2 * 10 = 20, plus g_shared 2, gives 22.
  EXPECT_EQ(dom.by_tag("i")[0]->text_content(), "22");
}

}  // namespace
}  // namespace twk_ui

namespace twk_ui {
namespace {

// Adds each received value to total until the channel ends.
Task<void> count_into(UnboundedReceiver<int> rx, Signal<int> total) {
  while (auto v = co_await rx.recv()) total.update([&](int& t) { t += *v; });
}

Signal<int> g_total;
Coroutine<int> g_adder;

Node Adder() {
  auto total = use_signal(0);
  g_total = total;
  // A body that hands its locals on at once may capture them by reference.
  g_adder = use_coroutine<int>([&](UnboundedReceiver<int> rx) { return count_into(std::move(rx), total); });
  return h("p").attr("id", "total").text(std::to_string(total.get()));
}

TEST(Coroutines, ABodyIsCalledWhileTheRenderRuns) {
  TestDom dom;
  dom.mount(Adder);
  // The body was already called during the mount's render, so both sends reach count_into: 2 + 3 =
  // 5.
  g_adder.send(2);
  g_adder.send(3);
  dom.run_until_idle();
  EXPECT_EQ(dom.by_id("total")->text_content(), "5");
}

}  // namespace
}  // namespace twk_ui

namespace twk_ui {
namespace {

// --- subscriptions of an observer that reuses a dead one's address ---

struct CountingObserver final : detail::Observer {
  // Counts notifications to check how many times a write reaches this reader.
  void notify() override { ++notified; }
  int notified = 0;
};

TEST(Signals, AReaderAtAFreedReadersAddressIsStillSubscribed) {
  TestDom dom;
  auto sig = Signal<int>::create(0);  // owned by the root
  // One storage for both readers, as an allocator reusing a freed block would do.
  alignas(CountingObserver) unsigned char storage[sizeof(CountingObserver)];
  auto place = [&] {
    // Placement new puts each reader at the same address in storage.
    auto* raw = new (storage) CountingObserver();
    // The deleter only runs the destructor; the storage is on the stack and is not freed.
    return std::shared_ptr<CountingObserver>(raw, [](CountingObserver* o) { o->~CountingObserver(); });
  };
  auto read_with = [&](const std::shared_ptr<CountingObserver>& obs) {
    // CurrentGuard makes obs the current observer, so the get() below subscribes it.
    detail::CurrentGuard guard(detail::current_ui(), nullptr, obs);
    (void)sig.get();
  };

  auto first = place();
  read_with(first);
  first.reset();  // gone without a write: its entry stays in the list

  auto second = place();  // same address, same epoch
  read_with(second);
  sig.set(1);
  // The write must reach the second reader exactly once, although the first reader's stale entry
  // has the same address.
  EXPECT_EQ(second->notified, 1);
}

}  // namespace
}  // namespace twk_ui
