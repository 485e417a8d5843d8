/*
 * Tests the site-address check, the refusal of listed characters, error passing and the pool jobs,
 * all through RecordingOpener, which only records addresses. A fixture then writes a shell script
 * as the opener program and runs SystemUrlOpener for real. It checks that the address arrives as a
 * single argument, that no shell interprets it, and that the child is reaped. A missing program
 * must give an error and no pid.
 */
#include "desktop/web_pages.h"
#include "desktop/web_pages_job.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "tests/support/temp_dir.h"
#include "tests/support/read_file.h"

namespace twk_desktop {
namespace {

namespace fs = std::filesystem;
namespace rt = twk_core::runtime;

const std::string kHost(SITE_HOST);
const std::string kBase(SITE_BASE_URL);

// Keeps every address handed to open and returns a fixed error code. The mutex lets pool threads
// call open while the test reads the list.
class RecordingOpener final : public UrlOpener {
 public:
  explicit RecordingOpener(std::error_code result = {}) : result_(result) {}
  std::error_code open(const std::string& url) const override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return result_;
  }
  // Returns a copy, so the caller reads the list outside the lock.
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::error_code result_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> opened_;
};

TEST(WebPages, SiteAddresses) {
  EXPECT_EQ(SITE_HOST, TWK_SITE_HOST);
  EXPECT_EQ(kBase, "https://" + kHost + "/");
}

TEST(WebPages, TrustedUrl) {
  struct Case {
    std::string url;
    bool trusted;
  };
  // The cases cover the exact host with each allowed terminator. They also cover hosts that
  // extend, prefix or merely contain it, another scheme, an upper-case scheme and leading space.
  const std::vector<Case> cases = {
      {kBase, true},
      {"https://" + kHost, true},
      {"https://" + kHost + "?x=1", true},
      {"https://" + kHost + "#top", true},
      {kBase + "downloads/setup.exe", true},
      {kBase + "/downloads/setup.exe", true},
      {"https://" + kHost + ":443/", false},
      {"https://user@" + kHost + "/", false},
      {"https://" + kHost + "./", false},
      {"https://" + kHost + ".evil.example/", false},
      {"https://evil.example/" + kHost, false},
      {"https://sub." + kHost + "/", false},
      {"http://" + kHost + "/", false},
      {"HTTPS://" + kHost + "/", false},
      {"https://", false},
      {"https:/", false},
      {"", false},
      {" https://" + kHost + "/", false},
  };
  // An upper-cased host fails too, since the host is compared byte for byte.
  std::string upper = kHost;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_FALSE(is_trusted_url("https://" + upper + "/"));
  for (const auto& c : cases) EXPECT_EQ(is_trusted_url(c.url), c.trusted) << c.url;
}

TEST(WebPages, OpenUrlPassesOnlyTrustedAddressesWithoutRefusedCharacters) {
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {kBase, true},
      {kBase + "/downloads/setup.exe", true},
      {kBase + "a b;c$(id)'x'", true},  // no shell, so nothing here is special
      {"http://" + kHost + "/", false},
      {"https://evil.example/", false},
      {kBase + "a&b", false},
      {kBase + "a|b", false},
      {kBase + "a<b", false},
      {kBase + "a>b", false},
      {kBase + "a^b", false},
      {kBase + "a\"b", false},
  };
  for (const auto& c : cases) {
    RecordingOpener opener;
    // open_url returns no error both when it opens and when it refuses, so only the recorded list
    // tells the two apart.
    EXPECT_FALSE(open_url(c.url, opener)) << c.url;
    const auto opened = opener.opened();
    if (c.opened) {
      EXPECT_EQ(opened, std::vector<std::string>{c.url});
    } else {
      EXPECT_TRUE(opened.empty()) << c.url;
    }
  }
}

// The opener's error comes back unchanged from open_url.
TEST(WebPages, OpenUrlGivesTheOpenersFailure) {
  const auto failure = std::make_error_code(std::errc::no_such_file_or_directory);
  RecordingOpener opener(failure);
  EXPECT_EQ(open_url(kBase, opener), failure);
}

TEST(WebPages, JobsRunOnThePool) {
  // The runtime outlives the pool: no finishing job may post to a runtime that is gone.
  rt::Runtime runtime(1);
  rt::BlockingPool pool(1);
  auto opener = std::make_shared<RecordingOpener>();
  auto home = rt::block_on(runtime.executor(), open_home_page_job(pool.executor(), opener));
  auto page = rt::block_on(runtime.executor(), open_url_job(pool.executor(), kBase + "downloads/x.exe", opener));
  // A refused address still completes its job with an empty error code and never reaches the
  // opener, so the list ends with two addresses.
  auto refused = rt::block_on(runtime.executor(), open_url_job(pool.executor(), kBase + "x&y", opener));
  // Each job result must test true before the error code inside it is read.
  ASSERT_TRUE(home && page && refused);
  EXPECT_FALSE(*home);
  EXPECT_FALSE(*page);
  EXPECT_FALSE(*refused);
  EXPECT_EQ(opener->opened(), (std::vector<std::string>{kBase, kBase + "downloads/x.exe"}));
}

TEST(WebPages, CommandIsTheProgramAndTheAddressAsOneArgument) {
  EXPECT_EQ(open_command("xdg-open", kBase + "a b"), (std::vector<std::string>{"xdg-open", kBase + "a b"}));
}

// A stand-in browser: records its arguments and pid, then exits.
class ScriptOpener : public ::testing::Test {
 protected:
  // Writes a script that records its pid, its argument count and its first argument. It writes to
  // a temporary file, then moves it into place, so recorded() never sees a half-written record.
  void SetUp() override {
    script_ = dir_ / "fake-open";
    std::ofstream(script_) << "#!/bin/sh\n"
                           << "{ echo $$; echo $#; printf '%s' \"$1\"; } > '" << (dir_ / "args.tmp").string()
                           << "'\nmv '" << (dir_ / "args.tmp").string() << "' '" << (dir_ / "args").string()
                           << "'\n";
    // Read, write and execute for the owner; posix_spawnp needs the execute bit to run the script.
    fs::permissions(script_, fs::perms::owner_all);
  }
  // Waits (generously) until the script has written its record.
  std::string recorded() const {
    // Polls every 5 ms for up to 20 s before reading whatever is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(dir_ / "args") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return twk_test::read_file(dir_ / "args");
  }

  twk_test::TempDir dir_{"twk-open"};
  fs::path script_;
};

TEST_F(ScriptOpener, AddressArrivesAsOneArgumentAndTheChildIsReaped) {
  // The address holds a space, ';', a command that would create 'ran', $() and backticks. None of
  // these is a refused character, so all of it reaches the script.
  const std::string url = kBase + "a b;touch '" + (dir_ / "ran").string() + "' $(id)`id`";
  SystemUrlOpener opener(script_.string());
  ASSERT_FALSE(opener.open(url));
  const std::string record = recorded();
  std::istringstream lines(record);
  std::string pid, argc;
  std::getline(lines, pid);
  std::getline(lines, argc);
  EXPECT_EQ(argc, "1");
  // Skips the pid line, the count line and their two newlines. What remains must be the address
  // byte for byte, since printf '%s' adds no newline.
  EXPECT_EQ(record.substr(pid.size() + argc.size() + 2), url);
  // The absence of 'ran' shows that no shell ran the text after ';'.
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
  // The exited child disappears once reaped; a zombie would stay listed.
  const fs::path proc = fs::path("/proc") / pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::exists(proc) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(fs::exists(proc));
}

TEST(WebPages, MissingOpenerProgramIsAnError) {
  SystemUrlOpener opener("/nonexistent/twk-no-such-opener");
  // posix_spawnp's ENOENT is what the returned error code compares equal to.
  EXPECT_TRUE(opener.open(kBase) == std::errc::no_such_file_or_directory);
  const auto child = spawn_shell_open(kBase, "/nonexistent/twk-no-such-opener");
  // A failed start leaves no pid.
  EXPECT_EQ(child.pid, -1);
  EXPECT_TRUE(child.error);
}

}  // namespace
}  // namespace twk_desktop
