// The bridge over stdio, for browser tests: the test loads the page document
// into a browser and relays between it and this process, one JSON object per
// line in each direction.
//
// stdout: {"batch":<batch>}        hand to window.twkReceive
//         {"drag":<drag>}          hand to window.twkNativeDrag
//         {"dialog":{"req","kind":"open"|"save","multiple","name","filter":{"name","extensions"}}}
//                                  a file dialog the interface opened: answer it
// stdin:  {"page":"<message>"}     a text the page posted
//         {"drag":{"kind","x","y","paths"}}  a native file drag to report
//         {"answer":{"req","paths":[...]}}   the dialog's answer; no paths: dismissed
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <nlohmann/json.hpp>

#include "core/runtime/oneshot.h"
#include "core/runtime/runtime.h"
#include "desktop/host/entry.h"
#include "desktop/host/page_bridge.h"
#include "desktop/platform/platform.h"
#include "desktop/stored_settings.h"
#include "tests/host_tool/modes.h"
#include "ui/ui.h"

namespace twk_host_tool {

namespace {

using twk_desktop::host::DragPhase;
using twk_desktop::host::FileDrag;

// Builds {"key":json} by concatenation, so `json` must already be valid JSON text, and `key` is
// not escaped. Each line is flushed at once so the test reading the pipe sees it without waiting.
void write_line(const std::string& key, const std::string& json) {
  std::string line = "{\"" + key + "\":" + json + "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Sends each outgoing batch and native drag from the bridge to stdout as a "batch" or "drag" line.
class StdoutTransport final : public twk_desktop::host::PageTransport {
 public:
  void deliver_batch(const std::string& json) override { write_line("batch", json); }
  void deliver_native_drag(const std::string& json) override { write_line("drag", json); }
};

// Turns a {"kind","x","y","paths"} object into a FileDrag. It returns nullopt when kind is
// missing, is not a string, or is not one of the four DOM drag names. Non-string paths are
// skipped. The point is set only when both x and y are numbers; otherwise it keeps its default.
std::optional<FileDrag> drag_from(const nlohmann::json& j) {
  static const std::pair<const char*, DragPhase> kKinds[] = {{"dragenter", DragPhase::Enter},
                                                              {"dragover", DragPhase::Over},
                                                              {"dragleave", DragPhase::Leave},
                                                              {"drop", DragPhase::Drop}};
  if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) return std::nullopt;
  FileDrag drag;
  bool known = false;
  // The names are distinct, so at most one matches even without a break.
  for (auto [name, phase] : kKinds) {
    if (j["kind"] == name) {
      drag.phase = phase;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  if (j.contains("paths") && j["paths"].is_array()) {
    for (const auto& p : j["paths"]) {
      if (p.is_string()) drag.paths.emplace_back(p.get<std::string>());
    }
  }
  if (j.contains("x") && j.contains("y") && j["x"].is_number() && j["y"].is_number()) {
    drag.at = twk_desktop::host::DragPoint{j["x"].get<double>(), j["y"].get<double>()};
  }
  return drag;
}

// Dialogs answered by the test over the pipe.
class PipeDialogs final : public twk_desktop::platform::FileDialogs {
 public:
  using Paths = std::vector<std::filesystem::path>;

  // Writes an "open" request line and suspends until the test answers that request number.
  twk_core::runtime::Task<Paths> open(bool multiple, twk_desktop::platform::FileTypeFilter filter) override {
    nlohmann::json request = nlohmann::json::object();
    request["kind"] = "open";
    request["multiple"] = multiple;
    request["filter"] = to_json(filter);
    co_return co_await ask(std::move(request));
  }
  twk_core::runtime::Task<std::optional<std::filesystem::path>> save(
      std::string proposed_name, twk_desktop::platform::FileTypeFilter filter) override {
    nlohmann::json request = nlohmann::json::object();
    request["kind"] = "save";
    request["name"] = proposed_name;
    request["filter"] = to_json(filter);
    auto answer = co_await ask(std::move(request));
    // An empty answer means the dialog was dismissed. When several paths come back, only the first
    // becomes the save path.
    if (answer.empty()) co_return std::nullopt;
    co_return answer.front();
  }

  // Matches an answer to a pending request by its "req" number. An answer without an unsigned req,
  // or for an unknown or already answered request, is ignored. The sender is moved out and its
  // entry erased before send, so the map no longer holds it whatever the send triggers.
  void answer(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("req") || !j["req"].is_number_unsigned()) return;
    auto it = waiting_.find(j["req"].get<std::uint64_t>());
    if (it == waiting_.end()) return;
    Paths paths;
    if (j.contains("paths") && j["paths"].is_array()) {
      for (const auto& p : j["paths"]) {
        if (p.is_string()) paths.emplace_back(p.get<std::string>());
      }
    }
    auto tx = std::move(it->second);
    waiting_.erase(it);
    tx.send(std::move(paths));
  }

 private:
  static nlohmann::json to_json(const twk_desktop::platform::FileTypeFilter& f) {
    return {{"name", f.name}, {"extensions", f.extensions}};
  }
  // Numbers start at 1 and increase per request: the first dialog is req 1, the next req 2. The
  // sender is registered before the line is written, so an answer that arrives at once still finds
  // it.
  twk_core::runtime::Task<Paths> ask(nlohmann::json request) {
    auto [tx, rx] = twk_core::runtime::oneshot<Paths>();
    const auto req = next_++;
    waiting_.emplace(req, std::move(tx));
    request["req"] = req;
    write_line("dialog", request.dump());
    auto answer = co_await rx.recv();
    // If the receive yields no value, the caller gets no paths, the same as a dismissal.
    co_return answer ? std::move(*answer) : Paths{};
  }
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, twk_core::runtime::OneShotSender<Paths>> waiting_;
};

}  // namespace

// The interface runs on the `ui` io_context in this thread. A two-thread runtime executes the
// dialogs' tasks, and a two-thread blocking pool serves the interface. Returns 0 once stdin has
// ended.
int run_pipe(RootFn root) {
  // As the desktop entry does: the settings under HOME, for the interface state.
  twk_desktop::STORED_SETTINGS.set(twk_desktop::host::load_settings_or_defaults());
  boost::asio::io_context ui;
  twk_core::runtime::Runtime runtime(2);
  twk_core::runtime::BlockingPool blocking(2);
  StdoutTransport transport;
  twk_desktop::host::PageBridge bridge(transport);
  auto dialogs = std::make_shared<PipeDialogs>();
  twk_ui::Ui app(bridge, ui.get_executor(), blocking.executor());
  // Until the sink is set, page messages reach no interface. It is cleared again after the loop so
  // the bridge no longer refers to `app` once it is destroyed.
  bridge.set_sink(&app);
  app.mount(twk_desktop::platform::PlatformRoot,
            twk_desktop::platform::PlatformRootProps{{dialogs, runtime.executor()}, root});

  // stdin is duplicated so the stream descriptor owns and closes its own copy, leaving
  // STDIN_FILENO itself open.
  boost::asio::posix::stream_descriptor in(ui, ::dup(STDIN_FILENO));
  boost::asio::streambuf buffer;
  // Each completion re-arms the read, so only one read is outstanding at a time. Capturing by
  // reference holds because ui.run() returns before these locals go away.
  std::function<void()> read_next = [&] {
    boost::asio::async_read_until(in, buffer, '\n', [&](boost::system::error_code ec, std::size_t n) {
      if (ec) {  // stdin closed: the test is done, whatever is still waiting
        ui.stop();
        return;
      }
      std::string line(boost::asio::buffers_begin(buffer.data()),
                       boost::asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(n));
      buffer.consume(n);
      // Parses without exceptions. A malformed line yields a discarded value that is not an
      // object, so it matches no branch and is dropped.
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j.contains("page") && j["page"].is_string()) {
        bridge.page_message(j["page"].get<std::string>());
      } else if (j.is_object() && j.contains("drag")) {
        if (auto drag = drag_from(j["drag"])) bridge.native_drag(*drag);
      } else if (j.is_object() && j.contains("answer")) {
        dialogs->answer(j["answer"]);
      }
      read_next();
    });
  };
  read_next();
  // Runs until ui.stop() is called at the end of stdin. Dialogs still waiting then are never
  // answered.
  ui.run();
  bridge.set_sink(nullptr);
  return 0;
}

}  // namespace twk_host_tool
