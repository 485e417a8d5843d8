// A keyed list of rows rendered in full, then one row changed. Each row is a
// component reading its own signal, so the one-row update renders one row and
// must take the same time whatever the length of the list. The host turns
// every batch into its JSON wire form, as the window does.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "ui/hooks.h"
#include "ui/protocol.h"
#include "ui/ui.h"

namespace {

using namespace twk_ui;

struct WireHost final : Host {
  std::size_t bytes = 0;
  std::size_t patches = 0;
  void apply(const Batch& b) override {
    bytes += to_json(b).size();
    patches += b.patches.size();
  }
};

struct RowProps {
  Signal<std::string> label;
  std::size_t index;
  bool operator==(const RowProps&) const = default;
};

Node Row(const RowProps& p) {
  return h("div")
      .cls(p.index % 2 ? "row is-odd" : "row")
      .style("transform: translateY(" + std::to_string(p.index * 36) + "px)")
      .child(h("span").cls("row__index").text(std::to_string(p.index + 1)))
      .child(h("span").cls("row__label").text(p.label.get()));
}

std::size_t g_rows = 0;
std::vector<Signal<std::string>>* g_labels = nullptr;

Node Table() {
  auto& labels = use_hook([] {
    std::vector<Signal<std::string>> v;
    v.reserve(g_rows);
    for (std::size_t i = 0; i < g_rows; ++i) v.push_back(Signal<std::string>::create("user" + std::to_string(i) + "@example.com"));
    return v;
  });
  g_labels = &labels;
  std::vector<Node> rows;
  rows.reserve(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    rows.push_back(component(Row, RowProps{labels[i], i}).key(std::to_string(i)));
  }
  return h("div").cls("results-table").children(std::move(rows));
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void run(std::size_t n) {
  boost::asio::io_context io;
  WireHost host;
  Ui ui(host, io.get_executor());
  g_rows = n;

  auto t0 = std::chrono::steady_clock::now();
  ui.mount(Table);
  const double full = ms_since(t0);
  const auto full_patches = host.patches;

  // One row changed, averaged over several rows spread over the list.
  constexpr int kUpdates = 50;
  host.patches = 0;
  t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < kUpdates; ++k) {
    const std::size_t row = (n / kUpdates) * static_cast<std::size_t>(k);
    (*g_labels)[row].set("changed" + std::to_string(k) + "@example.com");
    ui.flush();
  }
  const double one = ms_since(t0) / kUpdates;
  std::printf("%7zu rows: full render %9.2f ms (%zu patches)   one-row update %8.4f ms (%zu patches)\n", n, full,
              full_patches, one, host.patches / kUpdates);
}

}  // namespace

int main() {
  run(1'000);
  run(10'000);
  run(100'000);
  return 0;
}
