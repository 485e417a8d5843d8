#pragma once
// The whole application on the test DOM for the journeys: the real App with the
// real file jobs and engine, its resolver asking the journeys' dnsmasq and its
// mailbox prober talking to the journeys' aiosmtpd (every mail host is this
// machine), the fixture's fake dialogs standing in for the native ones. What a
// user reads on the results screen is gathered by read_results().
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "core/resolver/system_resolver.h"
#include "core/smtp/smtp_prober.h"
#include "desktop/components/app.h"
#include "tests/support/journey_peers.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_fixture.h"
#include "ui/test_dom.h"

namespace twk_journeys {

using twk_desktop::state::AppState;
using twk_desktop::state::View;
using twk_ui::DomNode;

inline std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(TWK_FIXTURES_DIR) / "journeys" / name;
}

using twk_test::read_file;

// A resolver that asks only the given loopback server, once per lookup.
inline twk_desktop::ResolverFactory loopback_resolver(std::string address, std::uint16_t port) {
  return [address, port] {
    twk_core::resolver::ResolverConfig config;
    config.servers = {{address, port}};
    config.timeout = std::chrono::milliseconds(1000);
    config.tries = 1;
    return twk_core::resolver::new_resolver(config);
  };
}

inline twk_core::runtime::Task<std::vector<boost::asio::ip::tcp::endpoint>> this_machine(std::string,
                                                                                         std::uint16_t port) {
  co_return std::vector<boost::asio::ip::tcp::endpoint>{{boost::asio::ip::address_v4::loopback(), port}};
}

// Every mail host and the port-25 test hosts are 127.0.0.1:`port`; short pauses.
inline twk_desktop::components::views::processing::ProberFactory loopback_prober(std::uint16_t port) {
  return [port] {
    twk_core::smtp::SmtpProbeConfig c;
    c.host_lookup = this_machine;
    c.allow_private_addresses = true;
    c.port = port;
    c.test_hosts = {"127.0.0.1", "127.0.0.1", "127.0.0.1"};
    c.mx_stagger = std::chrono::milliseconds(100);
    c.requeue_delay = std::chrono::milliseconds(100);
    c.retry_backoff = std::chrono::milliseconds(50);
    c.reconnect_pause = std::chrono::milliseconds(10);
    return twk_core::smtp::SharedProber(twk_core::smtp::new_prober(std::move(c)));
  };
}

// What the single-file results screen shows, as text.
struct ResultsShown {
  std::string percent;                             // "50%"
  std::vector<std::string> legend;                 // "4 valid", "4 invalid", "1 duplicates removed"
  std::vector<std::array<std::string, 3>> reasons; // label, count, share
  std::vector<std::string> notes;
  std::vector<std::array<std::string, 3>> rows;    // address, status, reason (the rows drawn)
  std::string counter;                             // "8 addresses"
};

inline std::string text_in(const DomNode& n, std::string_view cls) {
  std::vector<const DomNode*> todo{&n};
  while (!todo.empty()) {
    const DomNode* at = todo.back();
    todo.pop_back();
    if (at->has_class(cls)) return at->text_content();
    const auto kids = at->elements();
    todo.insert(todo.end(), kids.rbegin(), kids.rend());
  }
  return "";
}

inline ResultsShown read_results(const twk_ui::TestDom& dom) {
  ResultsShown r;
  for (const auto* n : dom.by_class("ruling__pct")) r.percent = n->text_content();
  for (const auto* n : dom.by_class("legend__item")) r.legend.push_back(n->text_content());
  for (const auto* n : dom.by_class("reasons__row")) {
    r.reasons.push_back({text_in(*n, "reasons__label"), text_in(*n, "reasons__count"), text_in(*n, "reasons__pct")});
  }
  for (const auto* n : dom.by_class("smtp-note")) r.notes.push_back(n->text_content());
  for (const auto* n : dom.by_class("results-table__row")) {
    r.rows.push_back({text_in(*n, "cell--email"), text_in(*n, "cell--status"), text_in(*n, "cell--reason")});
  }
  for (const auto* n : dom.by_class("toolbar__count")) r.counter = n->text_content();
  return r;
}

// The application, its peers, and a folder for what the journey saves.
class JourneyApp {
 public:
  explicit JourneyApp(bool with_mail_server) : peers_(with_mail_server) {
    fx_.deps.make_resolver = loopback_resolver(peers_.dns_address(), peers_.dns_port());
    if (with_mail_server) fx_.deps.make_prober = loopback_prober(peers_.smtp_port());
  }

  // Mounts the App; the mailbox check as given.
  void open(bool smtp_check) {
    dom_.mount(twk_test::WithDeps, fx_.props(twk_desktop::components::app::App));
    state().smtp_check.set(smtp_check);
    dom_.run_until_idle();
  }

  twk_test::UiFixture& fixture() { return fx_; }
  twk_ui::TestDom& dom() { return dom_; }
  const AppState& state() const { return fx_.state(); }
  twk_test::JourneyPeers& peers() { return peers_; }
  std::filesystem::path saved(std::string_view name) const { return out_ / name; }

  // A file dropped on the idle view, as the window reports it.
  void drop(std::vector<std::filesystem::path> paths) {
    const auto views = dom_.by_class("idle-view");
    ASSERT_EQ(views.size(), 1u) << "not on the idle view";
    dom_.drag(twk_ui::EventKind::Drop, *views.front(), std::move(paths));
    dom_.run_until_idle();
  }

  bool wait_for(View v) {
    return dom_.run_until([&] { return state().view.peek() == v; }, std::chrono::seconds(30));
  }

  // The one element whose own text is `text` (a button's label, a heading).
  const DomNode& by_text(std::string_view text) {
    const auto found = dom_.by_text(text);
    if (found.size() != 1) {
      ADD_FAILURE() << found.size() << " elements read \"" << text << "\"";
      static const DomNode none;
      return found.empty() ? none : *found.front();
    }
    return *found.front();
  }

  std::string text_of_class(std::string_view cls) const {
    const auto found = dom_.by_class(cls);
    return found.empty() ? std::string() : found.front()->text_content();
  }

  // The message in the error banner, empty when there is none.
  std::string alert() const { return text_of_class("error-alert__msg"); }
  void dismiss_alert() { dom_.click(*dom_.by_class("error-alert").front()->elements().back()); }

  // "Export cleaned file", answered in the save dialog (if it opens) with
  // `name` in the journey's folder; waits for the status line or an error.
  std::string export_cleaned(std::string_view name) {
    fx_.dialogs->save_answers = {saved(name)};
    dom_.click(*dom_.by_id("export-cleaned-trigger"));
    const bool done = dom_.run_until([&] {
      return !state().export_in_flight.peek() && (!dom_.by_class("action-bar__status").empty() || state().error.peek());
    });
    EXPECT_TRUE(done) << "the export did not end";
    return text_of_class("action-bar__status");
  }

 private:
  twk_test::JourneyPeers peers_;
  twk_test::UiFixture fx_;
  twk_ui::TestDom dom_;
  twk_test::TempDir out_{"twk-journey"};
};

}  // namespace twk_journeys
