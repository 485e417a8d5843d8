#include "desktop/host/glib_asio_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace twk_desktop::host {
namespace {

// A GLib timeout that fails the test instead of letting it hang.
guint watchdog(GMainLoop* loop, bool* fired) {
  struct Ctx {
    GMainLoop* loop;
    bool* fired;
  };
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, 10000,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Ctx*>(p);
        *c->fired = true;
        g_main_loop_quit(c->loop);
        return G_SOURCE_REMOVE;
      },
      new Ctx{loop, fired}, [](gpointer p) { delete static_cast<Ctx*>(p); });
}

struct PumpTest : ::testing::Test {
  boost::asio::io_context io;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool timed_out = false;
  guint dog = 0;
  void SetUp() override { dog = watchdog(loop, &timed_out); }
  void TearDown() override {
    if (!timed_out) g_source_remove(dog);
    g_main_loop_unref(loop);
  }
};

TEST_F(PumpTest, APostFromAnotherThreadWakesTheMainLoopAndRunsOnIt) {
  GlibAsioPump pump(io);
  std::thread::id ran_on;
  const auto main_thread = std::this_thread::get_id();
  std::thread poster([&] {
    // The main loop is asleep in its poll by now or soon; either way the post wakes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    boost::asio::post(io, [&] {
      ran_on = std::this_thread::get_id();
      g_main_loop_quit(loop);
    });
  });
  g_main_loop_run(loop);
  poster.join();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(ran_on, main_thread);
}

TEST_F(PumpTest, AsioTimersAndGlibSourcesBothRunWhileTheOtherSideIsIdle) {
  GlibAsioPump pump(io);
  int order = 0;
  int glib_at = 0;
  int asio_at = 0;
  boost::asio::steady_timer timer(io, std::chrono::milliseconds(30));
  timer.async_wait([&](boost::system::error_code) {
    asio_at = ++order;
    // A GLib source added from an asio handler is seen at once.
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* self = static_cast<PumpTest*>(p);
          g_main_loop_quit(self->loop);
          return G_SOURCE_REMOVE;
        },
        this);
  });
  g_timeout_add(
      5,
      [](gpointer p) -> gboolean {
        *static_cast<int*>(p) = 1;
        return G_SOURCE_REMOVE;
      },
      &glib_at);
  g_main_loop_run(loop);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(glib_at, 1);
  EXPECT_EQ(asio_at, 1);
}

TEST_F(PumpTest, BusyGlibSourcesDoNotStarveAsioNorTheOtherWayRound) {
  GlibAsioPump pump(io);
  std::atomic<int> asio_runs = 0;
  int glib_runs = 0;
  // An idle source that is always ready keeps GLib from ever waiting.
  struct Busy {
    int* runs;
  } busy{&glib_runs};
  guint idle = g_idle_add(
      [](gpointer p) -> gboolean {
        ++*static_cast<Busy*>(p)->runs;
        return G_SOURCE_CONTINUE;
      },
      &busy);
  // A handler that reposts itself keeps asio always busy too.
  std::function<void()> again = [&] {
    if (++asio_runs == 200) {
      g_main_loop_quit(loop);
      return;
    }
    boost::asio::post(io, again);
  };
  boost::asio::post(io, again);
  g_main_loop_run(loop);
  g_source_remove(idle);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(asio_runs.load(), 200);
  EXPECT_GT(glib_runs, 10);
}

// Counts the main loop's turns: GLib prepares every source once per turn.
struct TurnCounter {
  GSource source;
  int turns;
};

TEST_F(PumpTest, AnIdleLoopWaitingOnAGlibTimeoutSleepsInsteadOfSpinning) {
  GlibAsioPump pump(io);
  static GSourceFuncs counting = {
      [](GSource* s, gint* timeout) -> gboolean {
        ++reinterpret_cast<TurnCounter*>(s)->turns;
        *timeout = -1;
        return FALSE;
      },
      nullptr, [](GSource*, GSourceFunc, gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr,
      nullptr};
  GSource* counter = g_source_new(&counting, sizeof(TurnCounter));
  reinterpret_cast<TurnCounter*>(counter)->turns = 0;
  g_source_attach(counter, nullptr);
  // One early wake-up, from asio; then nothing to do until the timeout ends
  // 300 ms after the start: a handful of turns, not one per syscall.
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    boost::asio::post(io, [] {});
  });
  g_timeout_add(
      300,
      [](gpointer p) -> gboolean {
        g_main_loop_quit(static_cast<PumpTest*>(p)->loop);
        return G_SOURCE_REMOVE;
      },
      this);
  g_main_loop_run(loop);
  poster.join();
  const int turns = reinterpret_cast<TurnCounter*>(counter)->turns;
  g_source_destroy(counter);
  g_source_unref(counter);
  EXPECT_FALSE(timed_out);
  EXPECT_LT(turns, 20);
}

}  // namespace
}  // namespace twk_desktop::host
