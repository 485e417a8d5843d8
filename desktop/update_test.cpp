/*
 * Tests the update check in three layers: version comparison, the outcome of a raw manifest body,
 * and check_for_update over real HTTPS. The fixture runs one loopback TLS server for the suite
 * with a certificate for SITE_HOST. Each transport reaches it through connect-to entries and its
 * CA file while the URL stays MANIFEST_URL, and each test replaces the routes first. The last test
 * drives the same check through the startup and on-demand jobs.
 */
#include "desktop/update.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "tests/support/tls_server.h"
#include "tests/support/update_jobs.h"

namespace twk_desktop {
namespace {

namespace rt = twk_core::runtime;
using Kind = UpdateCheckOutcome::Kind;
using twk_test::startup_update_job;
using twk_test::update_check_job;
using nlohmann::json;

// Every expected link is built from this prefix.
const std::string kBase(SITE_BASE_URL);

TEST(UpdateVersion, IsNewerVersion) {
  struct Case {
    std::string current, latest;
    bool newer;
  };
  // Traced through version_parts: "2.4" is 2,4,0 and equal. "2.5.0-beta" is 2,5,0, since its
  // unreadable third part becomes 0 after the second part already wins, but "2.4.1-rc1" is 2,4,0
  // and not newer. "v3.0.0" and "2. 5.0" lose their unreadable part to 0, and a fourth part is
  // ignored.
  const std::vector<Case> cases = {
      {"2.4.0", "2.4.1", true},
      {"2.4.0", "2.10.0", true},
      {"2.4.0", "3", true},
      {"2.4.0", "2.5.0-beta", true},
      {"2.4.0", "+2.+5.0", true},
      {"2.4.0", "2.4", false},
      {"2.4.0", "2.4.0", false},
      {"2.4.0", "2.4.0.9", false},
      {"2.4.0", "2.4.1-rc1", false},
      {"2.4.0", "", false},
      {"2.4.0", "v3.0.0", false},
      {"2.4.0", "2.4.-1", false},
      {"2.4.0", "2. 5.0", false},
      {"2.4.0", "2.4.99999999999999999999", false},  // past 64 bits: 0
      {"2.4.0", "2.4.9223372036854775807", true},
      {"0.0.1", "-9223372036854775808", false},
      {"-1", "0", true},
      {"", "0.0.1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.current, c.latest), c.newer) << c.current << " vs " << c.latest;
  }
}

TEST(UpdateManifest, BodyOutcomes) {
  struct Case {
    std::string body;
    UpdateCheckOutcome expected;
  };
  const auto found = [](std::string version, std::string url) {
    return UpdateCheckOutcome::found(UpdateInfo{std::move(version), std::move(url)});
  };
  // Failed only when the body is not one lone JSON value: empty, HTML, a BOM, trailing text or a
  // NUL. Valid JSON that is no usable manifest is None: not an object, a version that is missing,
  // not newer or not a string, a key repeated in the root or a platform entry, or a platform value
  // of the wrong type.
  const std::vector<Case> cases = {
      {"", UpdateCheckOutcome::failed()},
      {"<html><body>Not here</body></html>", UpdateCheckOutcome::failed()},
      {"\xEF\xBB\xBF{\"version\":\"2.5.0\"}", UpdateCheckOutcome::failed()},
      {R"({"version":"2.5.0"} trailing)", UpdateCheckOutcome::failed()},
      {R"({"version":"2.5.0"})" + std::string(1, '\0'), UpdateCheckOutcome::failed()},
      {R"({"version":"2.5.0"})" + std::string(1, '\0') + "<html>", UpdateCheckOutcome::failed()},
      {"[]", UpdateCheckOutcome::none()},
      {R"("2.5.0")", UpdateCheckOutcome::none()},
      {"{}", UpdateCheckOutcome::none()},
      {R"({"version":"2.4.0","windows":{"url":"downloads/setup.exe"}})", UpdateCheckOutcome::none()},
      {R"({"version":2.5})", UpdateCheckOutcome::none()},
      {R"({"version":"2.5.0","version":"2.6.0"})", UpdateCheckOutcome::none()},
      {R"({"version":"2.5.0","windows":"downloads/setup.exe"})", UpdateCheckOutcome::none()},
      {R"({"version":"2.5.0","windows":{"url":7}})", UpdateCheckOutcome::none()},
      {R"({"version":"2.5.0","macOS":[]})", UpdateCheckOutcome::none()},
      {R"({"version":"2.5.0","windows":{"url":"a","url":"b"}})", UpdateCheckOutcome::none()},
      {R"({"version":"2.5.0","macOS":{"url":"a","url":"b"}})", UpdateCheckOutcome::none()},
      // skipped values may repeat keys
      {R"({"version":"2.5.0","notes":{"a":1,"a":2},"windows":{"url":"d/s.exe","size":{"k":1,"k":2}},"x":[{"b":1,"b":2}]})",
       found("2.5.0", kBase + "d/s.exe")},
      {R"({"version":"2.5.0"})", found("2.5.0", kBase)},
      {R"({"version":"2.5.0","windows":{"url":"downloads/setup.exe"}})",
       found("2.5.0", kBase + "downloads/setup.exe")},
      {R"({"version":"2.5.0","windows":{"url":"/downloads/setup.exe"}})",
       found("2.5.0", kBase + "/downloads/setup.exe")},
      {R"({"version":" 2.5.0 ","windows":{}})", UpdateCheckOutcome::none()},  // " 2" is unreadable
      {R"({"version":"3.0","windows":{"url":"d/s.exe","size":12},"macOS":{"url":"d/s.dmg"},"notes":null})",
       found("3.0", kBase + "d/s.exe")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate_manifest_body(c.body), c.expected) << c.body;
  }
}

TEST(UpdateManifest, DeepNestingIsReadWithoutExhaustingTheStack) {
  // Each level costs two bytes, so with 1 << 20 bytes the depth is (1048576 - 64) / 2 = 524256,
  // leaving room for the wrapping object under the limit.
  const std::size_t depth = (kMaxManifestBytes - 64) / 2;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(evaluate_manifest_body(R"({"version":"2.5.0","notes":)" + deep + "}"),
            UpdateCheckOutcome::found(UpdateInfo{"2.5.0", kBase}));
}

// The update check over real HTTPS: a loopback server holding a certificate for
// the production host, reached through a connect-to override.
class UpdateOverHttps : public ::testing::Test {
 protected:
  // One server serves the whole suite; it is created before the first test and deleted after the
  // last.
  static void SetUpTestSuite() { server_ = new twk_test::TlsServer(std::string(SITE_HOST)); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // The timeout can be shortened for the stall tests; everything else points the request at the
  // loopback server.
  static UpdateTransport transport(std::chrono::milliseconds timeout = kUpdateTimeout) {
    UpdateTransport t;
    // Port 80 is mapped too, so that a wrongly followed http redirect still stays on loopback.
    t.connect_to = {server_->connect_to(),
                    std::string(SITE_HOST) + ":80:127.0.0.1:" + std::to_string(server_->port())};
    t.ca_file = server_->ca_file();
    t.timeout = timeout;
    return t;
  }

  // A route is a JSON object with status, body and optional headers or stall.
  static void serve(json manifest_route) { server_->set_routes({{"/downloads/version.json", manifest_route}}); }

  static twk_test::TlsServer* server_;
};

twk_test::TlsServer* UpdateOverHttps::server_ = nullptr;

// Counting before and after makes earlier tests irrelevant: exactly one request must arrive, a GET
// of the manifest path.
TEST_F(UpdateOverHttps, FindsANewerVersionWithOnePlainGet) {
  serve({{"status", 200}, {"body", R"({"version":"2.5.0","windows":{"url":"downloads/setup.exe"}})"}});
  const auto before = server_->requests().size();
  const auto outcome = check_for_update(transport());
  EXPECT_EQ(outcome, UpdateCheckOutcome::found(UpdateInfo{"2.5.0", kBase + "downloads/setup.exe"}));
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), before + 1);
  const auto& request = requests.back();
  EXPECT_EQ(request["method"], "GET");
  EXPECT_EQ(request["path"], "/downloads/version.json");
  // Nothing of the program's own: only what the client always sends.
  for (const auto& name : request["headers"]) {
    EXPECT_TRUE(name == "Host" || name == "Accept") << name;
  }
}

TEST_F(UpdateOverHttps, ServerAnswersThatFail) {
  struct Case {
    const char* what;
    json route;
  };
  // Each must be Failed, not None: a non-2xx status even with a newer body, a body that is not
  // JSON, a body one byte past kMaxManifestBytes that collect_body cuts off, and a redirect to
  // http that the https-only redirect rule refuses.
  const std::vector<Case> cases = {
      {"404", {{"status", 404}, {"body", R"({"version":"9.0.0"})"}}},
      {"500", {{"status", 500}, {"body", R"({"version":"9.0.0"})"}}},
      {"empty body", {{"status", 200}, {"body", ""}}},
      {"HTML", {{"status", 200}, {"body", "<!doctype html><html><p>Moved</p></html>"}}},
      {"body past the limit", {{"status", 200}, {"body", std::string(kMaxManifestBytes + 1, ' ') + "{}"}}},
      {"redirect to http",
       {{"status", 302}, {"headers", {{"Location", "http://" + std::string(SITE_HOST) + "/v.json"}}}}},
  };
  for (const auto& c : cases) {
    serve(c.route);
    EXPECT_EQ(check_for_update(transport()).kind, Kind::Failed) << c.what;
  }
}

TEST_F(UpdateOverHttps, ValidJsonThatIsNoManifestIsNone) {
  // Unlike the HTML case, valid JSON that is no object gives None.
  serve({{"status", 200}, {"body", "[]"}});
  EXPECT_EQ(check_for_update(transport()), UpdateCheckOutcome::none());
}

TEST_F(UpdateOverHttps, FollowsAnHttpsRedirect) {
  server_->set_routes({
      {"/downloads/version.json",
       {{"status", 301}, {"headers", {{"Location", "https://" + std::string(SITE_HOST) + "/moved.json"}}}}},
      {"/moved.json", {{"status", 200}, {"body", R"({"version":"2.4.1"})"}}},
  });
  // The 301 is followed to /moved.json; 2.4.1 beats 2.4.0 and, with no windows entry, the link is
  // kBase alone.
  EXPECT_EQ(check_for_update(transport()), UpdateCheckOutcome::found(UpdateInfo{"2.4.1", kBase}));
}

// A 400 ms time-out bounds the whole transfer, so stalling in the headers or the body must end in
// Failed well within 8 s.
TEST_F(UpdateOverHttps, StallsEndInFailureAtTheTimeOut) {
  for (const char* stall : {"headers", "body"}) {
    serve({{"status", 200}, {"body", R"({"version":"2.5.0","windows":{"url":"downloads/x.exe"}})"}, {"stall", stall}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(check_for_update(transport(std::chrono::milliseconds(400))).kind, Kind::Failed) << stall;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << stall;
  }
}

TEST_F(UpdateOverHttps, WithoutTheTestCaTheCertificateIsRefused) {
  serve({{"status", 200}, {"body", R"({"version":"2.5.0"})"}});
  auto t = transport();
  // Once cleared, the file leaves only the system's trust anchors, which must refuse the test
  // server's certificate.
  t.ca_file.clear();
  EXPECT_EQ(check_for_update(t).kind, Kind::Failed);
}

// startup_update_job gives only the found UpdateInfo, so None and Failed both become nullopt,
// while update_check_job returns the full outcome.
TEST_F(UpdateOverHttps, JobsReportTheirOutcomes) {
  // The runtime outlives the pool: no finishing job may post to a runtime that is gone.
  rt::Runtime runtime(1);
  rt::BlockingPool pool(2);
  serve({{"status", 200}, {"body", R"({"version":"2.5.0"})"}});
  EXPECT_EQ(rt::block_on(runtime.executor(), startup_update_job(pool.executor(), transport())),
            std::optional<UpdateInfo>(UpdateInfo{"2.5.0", kBase}));
  EXPECT_EQ(rt::block_on(runtime.executor(), update_check_job(pool.executor(), transport())),
            UpdateCheckOutcome::found(UpdateInfo{"2.5.0", kBase}));

  serve({{"status", 200}, {"body", R"({"version":"2.4.0"})"}});
  EXPECT_EQ(rt::block_on(runtime.executor(), startup_update_job(pool.executor(), transport())), std::nullopt);
  EXPECT_EQ(rt::block_on(runtime.executor(), update_check_job(pool.executor(), transport())),
            UpdateCheckOutcome::none());

  serve({{"status", 503}, {"body", ""}});
  EXPECT_EQ(rt::block_on(runtime.executor(), startup_update_job(pool.executor(), transport())), std::nullopt);
  EXPECT_EQ(rt::block_on(runtime.executor(), update_check_job(pool.executor(), transport())).kind,
            Kind::Failed);
}

}  // namespace
}  // namespace twk_desktop
