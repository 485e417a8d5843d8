// Start-up: from the start of the process to the idle view painted in the
// WebKitGTK window. Needs an X display (scripts/bench.sh runs it under
// xvfb-run). Goal: a median of at most 0.5 s.
//
// Each run starts this program again as a child ("--child"), which launches
// the window exactly as the product's main() does (run_desktop: settings,
// window description, GTK, WebKit, the page) with the real App under
// dependencies that never reach the network (lookups and the update check
// answered in process). Its root also asks the page to report back through the
// page's own event path, by clicking hidden buttons:
//   page     the probe script ran: the page is loaded and has its first batch;
//   painted  the frame after the first one that contained the idle view's
//            heading: a requestAnimationFrame callback that finds the heading
//            laid out, then the next one (which runs once that frame is out);
//   settled  the same after the view's entry fade has ended (opacity 1).
// The child prints CLOCK_MONOTONIC at main(), at the root's first render
// ("rendered") and at each report; the parent takes its own reading just
// before it spawns the child, so the figures run from the process start (exec
// and dynamic loading included). Each run gets a fresh HOME (no settings file:
// the light theme); the caches (the graphics driver's compiled shaders, the
// engine's own) are shared by the runs, as on a machine where the program has
// run before, and the warm-up run fills them.
//
// A second series ("--bare" children) is the floor on the same machine: a GTK
// window with a bare WebKit view showing a one-line page, reporting the same
// moments through a script message. What the application adds is the
// difference.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/components/app.h"
#include "desktop/components/app_deps.h"
#include "desktop/host/entry.h"
#include "desktop/host/web_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_fixture.h"
#include "ui/hooks.h"

extern char** environ;

namespace {

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void report(const char* what) {
  std::printf("%s %lld\n", what, static_cast<long long>(monotonic_ns()));
  std::fflush(stdout);
}

// Runs in the page with its first batch: reports at once ("page"), then the
// two frames.
constexpr const char* kProbe = R"JS((() => {
  const click = (id) => document.getElementById(id)?.click();
  const after = (ready, id, next) => {
    const look = () => {
      if (!ready()) { requestAnimationFrame(look); return; }
      requestAnimationFrame(() => { click(id); if (next) next(); });
    };
    requestAnimationFrame(look);
  };
  const laidOut = () => {
    const h = document.querySelector('.idle-view .dropwell__heading');
    return h !== null && h.getClientRects().length > 0;
  };
  const opaque = () => {
    const c = document.querySelector('.idle-view .view__col');
    return c !== null && getComputedStyle(c).opacity === '1';
  };
  click('bench-page');
  after(laidOut, 'bench-painted', () => after(opaque, 'bench-settled'));
})();)JS";

twk_ui::Node hidden_button(const char* id, const char* what) {
  return twk_ui::h("button").id(id).attr("hidden", "hidden").onclick([what](twk_ui::Event&) { report(what); });
}

twk_ui::Node StartupProbe() {
  // The product's App, with dependencies that never reach the network.
  twk_ui::provide_context<twk_desktop::components::app::AppDeps>(twk_ui::use_hook([] {
    static twk_test::UiFixture fakes;
    return fakes.deps;
  }));
  twk_ui::use_hook([] {
    report("render");
    return 0;
  });
  twk_ui::use_effect([] { twk_ui::eval_script(kProbe); });
  return twk_ui::fragment({twk_ui::component(twk_desktop::components::app::App), hidden_button("bench-page", "page"),
                           hidden_button("bench-painted", "painted"), hidden_button("bench-settled", "settled")});
}

int child() {
  report("main");
  return twk_desktop::host::run_desktop(StartupProbe);
}

// The same probe in a one-line page; the script message handler stands for
// the hidden buttons.
constexpr const char* kBarePage = R"HTML(<!doctype html><html><body>
<div class="idle-view"><div class="view__col"><h2 class="dropwell__heading">Drop a file</h2></div></div>
<script>(() => {
  const click = (id) => window.webkit.messageHandlers.bench.postMessage(id);
  const after = (ready, id, next) => {
    const look = () => {
      if (!ready()) { requestAnimationFrame(look); return; }
      requestAnimationFrame(() => { click(id); if (next) next(); });
    };
    requestAnimationFrame(look);
  };
  click('page');
  const laidOut = () => document.querySelector('.dropwell__heading').getClientRects().length > 0;
  after(laidOut, 'painted', () => after(() => true, 'settled'));
})();</script></body></html>)HTML";

int bare_child() {
  report("main");
  gtk_init(nullptr, nullptr);
  report("render");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     char* what = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                     report(what);
                     g_free(what);
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kBarePage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// Milliseconds from the spawn to each report.
struct Run {
  double main_ms = 0;
  double render_ms = 0;
  double page_ms = 0;
  double painted_ms = 0;
  double settled_ms = 0;
};

// One launch, timed from just before the spawn; nullopt when the child did
// not report within 60 s.
std::optional<Run> run_once(const std::string& self, const std::string& cache, const char* mode) {
  twk_test::TempDir home("twk-bench-startup");
  const std::string h = home.path().string();
  // This environment, with a home of the run's own for everything the window keeps.
  const auto replaced = [](const std::string& kv) {
    for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=", "GSETTINGS_BACKEND="}) {
      if (kv.rfind(name, 0) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!replaced(*e)) env_text.emplace_back(*e);
  }
  for (const std::string& kv : {"HOME=" + h, "XDG_CONFIG_HOME=" + h + "/.config", "XDG_CACHE_HOME=" + cache,
                                "XDG_DATA_HOME=" + h + "/.local/share", std::string("GSETTINGS_BACKEND=memory"),
                                std::string("NO_AT_BRIDGE=1")}) {
    env_text.push_back(kv);
  }
  std::vector<char*> envp;
  for (auto& kv : env_text) envp.push_back(kv.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string arg0 = self;
  std::string arg1 = mode;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  const std::int64_t start = monotonic_ns();
  const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }

  Run run;
  bool painted = false;
  bool settled = false;
  std::string buffer;
  const std::int64_t deadline = start + 60'000'000'000LL;
  while (!(painted && settled) && monotonic_ns() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;  // the child is gone
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
      const std::string line = buffer.substr(0, nl);
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      const double at_ms = static_cast<double>(std::atoll(line.c_str() + space + 1) - start) / 1e6;
      const std::string what = line.substr(0, space);
      if (what == "main") run.main_ms = at_ms;
      if (what == "render") run.render_ms = at_ms;
      if (what == "page") run.page_ms = at_ms;
      if (what == "painted") {
        run.painted_ms = at_ms;
        painted = true;
      }
      if (what == "settled") {
        run.settled_ms = at_ms;
        settled = true;
      }
    }
  }
  ::close(out[0]);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!(painted && settled)) return std::nullopt;
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One series of `runs` launches after a warm-up; the median painted time, or
// a negative number when a launch did not report.
double series(const char* title, const std::string& self, const char* mode, int runs) {
  std::printf("%s (%d runs after one warm-up)\n", title, runs);
  std::printf("  %-8s %9s %9s %9s %9s %9s\n", "run", "main()", "rendered", "page", "painted", "settled");
  twk_test::TempDir caches("twk-bench-caches");
  std::vector<double> mains, renders, pages, painted, settled;
  for (int i = 0; i <= runs; ++i) {
    const auto run = run_once(self, caches.path().string(), mode);
    if (!run) {
      std::printf("  run %d: the window did not report in 60 s\n", i);
      return -1;
    }
    std::printf("  %-8s %6.0f ms %6.0f ms %6.0f ms %6.0f ms %6.0f ms\n", i == 0 ? "warm-up" : std::to_string(i).c_str(),
                run->main_ms, run->render_ms, run->page_ms, run->painted_ms, run->settled_ms);
    if (i == 0) continue;  // the first launch also reads the libraries from disk
    mains.push_back(run->main_ms);
    renders.push_back(run->render_ms);
    pages.push_back(run->page_ms);
    painted.push_back(run->painted_ms);
    settled.push_back(run->settled_ms);
  }
  const double m = median(painted);
  std::printf("  %-8s %6.0f ms %6.0f ms %6.0f ms %6.0f ms %6.0f ms\n", "median", median(mains), median(renders),
              median(pages), m, median(settled));
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child();
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return bare_child();
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("startup needs an X display: scripts/bench.sh runs it under xvfb-run\n");
    return 1;
  }
  char self[4096];
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = '\0';
  const char* runs_text = std::getenv("TWK_BENCH_RUNS");
  const int runs = runs_text != nullptr ? std::max(1, std::atoi(runs_text)) : 9;

  const double app = series("startup: process start to the idle view painted in the window", self, "--child", runs);
  if (app < 0) return 1;
  // "rendered" is gtk_init() done here.
  const double bare = series("floor: a bare WebKit view with a one-line page, the same moments", self, "--bare", runs);
  if (bare < 0) return 1;
  std::printf("  goal: painted at most 500 ms: %s (%.0f ms; the bare view %.0f ms)\n", app <= 500 ? "met" : "MISSED",
              app, bare);
  return 0;
}
