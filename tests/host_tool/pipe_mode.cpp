// The bridge over stdio, for browser tests: the test loads the page document
// into a browser and relays between it and this process, one JSON object per
// line in each direction.
//
// stdout: {"batch":<batch>}        hand to window.twkReceive
//         {"drag":<drag>}          hand to window.twkNativeDrag
// stdin:  {"page":"<message>"}     a text the page posted
//         {"drag":{"kind","x","y","paths"}}  a native file drag to report
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <nlohmann/json.hpp>

#include "desktop/host/page_bridge.h"
#include "tests/host_tool/modes.h"
#include "tests/host_tool/probe_app.h"

namespace twk_host_tool {

namespace {

using twk_desktop::host::DragPhase;
using twk_desktop::host::FileDrag;

void write_line(const std::string& key, const std::string& json) {
  std::string line = "{\"" + key + "\":" + json + "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

class StdoutTransport final : public twk_desktop::host::PageTransport {
 public:
  void deliver_batch(const std::string& json) override { write_line("batch", json); }
  void deliver_native_drag(const std::string& json) override { write_line("drag", json); }
};

std::optional<FileDrag> drag_from(const nlohmann::json& j) {
  static const std::pair<const char*, DragPhase> kKinds[] = {{"dragenter", DragPhase::Enter},
                                                              {"dragover", DragPhase::Over},
                                                              {"dragleave", DragPhase::Leave},
                                                              {"drop", DragPhase::Drop}};
  if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) return std::nullopt;
  FileDrag drag;
  bool known = false;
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

}  // namespace

int run_pipe() {
  boost::asio::io_context ui;
  StdoutTransport transport;
  twk_desktop::host::PageBridge bridge(transport);
  ProbeApp app(bridge);
  bridge.set_sink(&app);
  app.start();

  boost::asio::posix::stream_descriptor in(ui, ::dup(STDIN_FILENO));
  boost::asio::streambuf buffer;
  std::function<void()> read_next = [&] {
    boost::asio::async_read_until(in, buffer, '\n', [&](boost::system::error_code ec, std::size_t n) {
      if (ec) return;  // stdin closed: the test is done
      std::string line(boost::asio::buffers_begin(buffer.data()),
                       boost::asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(n));
      buffer.consume(n);
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j.contains("page") && j["page"].is_string()) {
        bridge.page_message(j["page"].get<std::string>());
      } else if (j.is_object() && j.contains("drag")) {
        if (auto drag = drag_from(j["drag"])) bridge.native_drag(*drag);
      }
      read_next();
    });
  };
  read_next();
  ui.run();
  return 0;
}

}  // namespace twk_host_tool
