#include "desktop/settings.h"
#include "desktop/settings_job.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/block_on.h"
#include "core/runtime/runtime.h"
#include "core/util/file_descriptor.h"
#include "tests/support/env_var.h"
#include "tests/support/in_time.h"
#include "tests/support/path_swapper.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace twk_desktop {
namespace {

namespace fs = std::filesystem;
namespace rt = twk_core::runtime;

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh HOME in a temporary folder; USERPROFILE removed.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    home_var_.emplace("HOME", home_.path().c_str());
    profile_var_.emplace("USERPROFILE", nullptr);
  }
  fs::path dir() const { return home_ / ".tarnwick"; }
  fs::path file() const { return dir() / "settings.json"; }
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  twk_test::TempDir home_{"twk-home"};
  std::optional<twk_test::ScopedEnv> home_var_;
  std::optional<twk_test::ScopedEnv> profile_var_;
};

SettingsData dark(std::optional<std::uint64_t> count = std::nullopt, bool smtp = true) {
  return SettingsData{"dark", count, smtp};
}

TEST(SettingsContent, UsableAndUnusableContent) {
  struct Case {
    std::string bytes;
    std::optional<SettingsData> expected;  // none: unusable
  };
  const std::vector<Case> cases = {
      {R"({"theme":"dark"})", dark()},
      {" \t\r\n{ \"theme\" : \"dark\" , \"workerCount\" : 8 }\n ", dark(8)},
      {R"({"theme":"dark","workerCount":0,"smtpCheck":false,"other":[1,2]})", dark(0, false)},
      {R"({"theme":"dark","workerCount":null})", dark()},
      {R"({"theme":"dark","workerCount":18446744073709551615})", dark(UINT64_MAX)},
      {R"({"theme":"Dark"})", SettingsData{"Dark", std::nullopt, true}},
      {R"({"other":{"a":null},"theme":"x"})", SettingsData{"x", std::nullopt, true}},
      // the value of a key that is skipped may hold anything, a repeated key included
      {R"({"theme":"dark","x":{"a":1,"a":2},"y":[{"b":1,"b":2}]})", dark()},
      // unusable: the whole record falls back, not only the bad field
      {"", std::nullopt},
      {"{}", std::nullopt},
      {"\xEF\xBB\xBF{\"theme\":\"dark\"}", std::nullopt},
      {R"({"theme":"dark","theme":"light"})", std::nullopt},
      {R"({"theme":"dark","x":1,"x":2})", std::nullopt},
      {R"({"theme":"dark","workerCount":-1})", std::nullopt},
      {R"({"theme":"dark","workerCount":4.5})", std::nullopt},
      {R"({"theme":"dark","workerCount":4.0})", std::nullopt},
      {R"({"theme":"dark","workerCount":1e2})", std::nullopt},
      {R"({"theme":"dark","workerCount":18446744073709551616})", std::nullopt},
      {R"({"theme":"dark","workerCount":"8"})", std::nullopt},
      {R"({"theme":"dark","smtpCheck":null})", std::nullopt},
      {R"({"theme":"dark","smtpCheck":"false"})", std::nullopt},
      {R"({"theme":null})", std::nullopt},
      {R"({"theme":5})", std::nullopt},
      {R"({"theme":"dark"} x)", std::nullopt},
      {R"({"theme":"dark"}{})", std::nullopt},
      {R"(["dark",8,true])", std::nullopt},
      {"null", std::nullopt},
      {"{\"theme\":\"d\xFFrk\"}", std::nullopt},
      {"{\"theme\":\"dark\"} // note", std::nullopt},
      // a NUL byte is no JSON, wherever it stands
      {std::string("{\"theme\":\"dark\"}\0", 17), std::nullopt},
      {std::string("{\"theme\":\"dark\"}\0{}", 19), std::nullopt},
      {std::string("{\"theme\":\"da\0rk\"}", 17), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_settings(c.bytes), c.expected) << c.bytes;
  }
}

TEST(SettingsContent, DeepNestingIsReadWithoutExhaustingTheStack) {
  // Each one as deep as a file of the largest usable size can nest.
  const auto nested = [](std::string_view open, std::string_view inner, std::string_view close) {
    const std::size_t depth = (kMaxSettingsBytes - 64) / (open.size() + close.size());
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_EQ(parse_settings(std::string(kMaxSettingsBytes, '[')), std::nullopt);  // never closed
  // Deep values of a skipped key leave the record usable.
  EXPECT_EQ(parse_settings(R"({"theme":"dark","x":)" + nested("[", "", "]") + "}"), dark());
  EXPECT_EQ(parse_settings(R"({"theme":"dark","x":)" + nested(R"({"a":)", "1", "}") + "}"), dark());
}

TEST(SettingsContent, WrittenBytesAreCompactInKeyOrder) {
  struct Case {
    SettingsData data;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {dark(8), R"({"theme":"dark","workerCount":8,"smtpCheck":true})"},
      {SettingsData::defaults(), R"({"theme":"light","workerCount":null,"smtpCheck":true})"},
      {SettingsData{"a\"b\\\n\x01\xC3\xA9/", UINT64_MAX, false},
       "{\"theme\":\"a\\\"b\\\\\\n\\u0001\xC3\xA9/\",\"workerCount\":18446744073709551615,\"smtpCheck\":false}"},
  };
  for (const auto& c : cases) {
    auto encoded = encode_settings(c.data);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(*encoded, c.bytes);
    EXPECT_EQ(parse_settings(*encoded), c.data);
  }
  auto bad = encode_settings(SettingsData{"\xFF", std::nullopt, true});
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().message.starts_with("failed to serialize settings data: "));
  EXPECT_EQ(bad.error().kind, twk_core::ErrorKind::System);
}

TEST(SettingsDir, FromHomeElseUserProfile) {
  struct Case {
    const char* home;
    const char* profile;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"/h/user", "/p/user", fs::path("/h/user/.tarnwick")},
      {"", "/p/user", fs::path(".tarnwick")},  // present but empty still wins
      {nullptr, "/p/user", fs::path("/p/user/.tarnwick")},
      {nullptr, "", fs::path(".tarnwick")},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    twk_test::ScopedEnv home("HOME", c.home);
    twk_test::ScopedEnv profile("USERPROFILE", c.profile);
    auto dir = settings_dir();
    if (c.expected) {
      ASSERT_TRUE(dir.ok());
      EXPECT_EQ(*dir, *c.expected);
    } else {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error().message, "could not resolve user home directory");
      EXPECT_EQ(dir.error().kind, twk_core::ErrorKind::System);
    }
  }
}

TEST(SettingsDir, WithoutAnyHomeLoadFailsAndSaveFails) {
  twk_test::ScopedEnv home("HOME", nullptr);
  twk_test::ScopedEnv profile("USERPROFILE", nullptr);
  EXPECT_FALSE(load_settings().ok());
  auto saved = save_settings(dark());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, "could not resolve user home directory");
}

TEST_F(TempHome, MissingFileGivesDefaultsAndCreatesNothing) {
  auto loaded = load_settings();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, SettingsData::defaults());
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(TempHome, UnusableFileGivesDefaultsAndStaysUntilTheNextSave) {
  fs::create_directories(dir());
  write_file(file(), R"({"theme":"dark","workerCount":4.5})");
  auto loaded = load_settings();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, SettingsData::defaults());
  EXPECT_EQ(twk_test::read_file(file()), R"({"theme":"dark","workerCount":4.5})");
}

TEST_F(TempHome, FileOverOneMebibyteIsUnusable) {
  fs::create_directories(dir());
  std::string content = R"({"theme":"dark"})";
  content.resize(kMaxSettingsBytes, ' ');
  write_file(file(), content);
  auto at_limit = load_settings();
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(*at_limit, dark());

  write_file(file(), content + " ");
  auto over = load_settings();
  ASSERT_TRUE(over.ok());
  EXPECT_EQ(*over, SettingsData::defaults());

  // A huge file (sparse here) is not read whole: the start stays quick.
  write_file(file(), R"({"theme":"dark"})");
  fs::resize_file(file(), std::uintmax_t{1} << 30);
  auto huge = load_settings();
  ASSERT_TRUE(huge.ok());
  EXPECT_EQ(*huge, SettingsData::defaults());
}

// A FIFO (or a link to one) would block the read until a writer came: start-up
// takes the defaults at once instead.
TEST_F(TempHome, AFifoOrALinkToOneGivesTheDefaultsWithoutWaiting) {
  fs::create_directories(dir());
  const fs::path fifo = home_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto gives_defaults = [] {
    auto loaded = load_settings();
    return loaded.ok() && *loaded == SettingsData::defaults();
  };
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_TRUE(twk_test::returns_true_in_time(gives_defaults));
  fs::remove(file());
  fs::create_symlink(fifo, file());
  EXPECT_TRUE(twk_test::returns_true_in_time(gives_defaults));
}

// The path swapped, over and over while start-up reads it, between the file
// and a FIFO that a writer holds open (so that reading the FIFO would not end
// at once): each read gives the file's settings, or the defaults for the FIFO,
// at once. What was opened is what was checked, so no read of the FIFO can
// follow a check that saw the file: it would fail or wait.
TEST_F(TempHome, APathSwappedBetweenTheFileAndAFifoIsReadOrRefusedAtOnce) {
  fs::create_directories(dir());
  const fs::path regular = home_ / "regular";
  write_file(regular, R"({"theme":"dark"})");
  const fs::path fifo = home_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path swap = home_ / "swap";
  const fs::path target = file();
  ASSERT_EQ(::link(regular.c_str(), target.c_str()), 0);
  // HOME reached through many "." steps: each lookup of the path takes long
  // enough for swaps to land between two lookups of it.
  std::string slow_home = home_.path().string();
  while (slow_home.size() < 2000) slow_home += "/.";
  const twk_test::ScopedEnv slow_home_var("HOME", slow_home.c_str());
  EXPECT_TRUE(twk_test::returns_true_in_time(
      [&] {
        // Opening for reading and writing never waits on Linux.
        const twk_core::util::FileDescriptor writer(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!writer) return false;
        const twk_test::PathSwapper swapper(target, {fifo, regular}, swap);
        int read = 0;
        int refused = 0;
        bool fine = true;
        for (int round = 0; fine && (round < 300 || read == 0 || refused == 0); ++round) {
          const auto loaded = load_settings();
          if (loaded.ok() && *loaded == dark()) {
            ++read;
          } else if (loaded.ok() && *loaded == SettingsData::defaults()) {
            ++refused;
          } else {
            const std::string what = loaded.ok() ? "other settings" : loaded.error().message;
            std::fprintf(stderr, "round %d: %s\n", round, what.c_str());
            fine = false;
          }
        }
        return fine;
      },
      std::chrono::seconds(60)));
}

// Binds a socket at `path` (the socket file stays when the descriptor closes).
bool bind_socket(const fs::path& path) {
  const twk_core::util::FileDescriptor sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (!sock || name.size() >= sizeof address.sun_path) return false;
  name.copy(address.sun_path, name.size());
  return ::bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Makes this process read files as a user who owns none of them. The superuser
// reads past mode bits (CAP_DAC_OVERRIDE), but a process whose file system user
// is not 0 loses that capability, so a file of mode 0 refuses it; for any
// other user the mode refuses the owner already.
bool read_as_other_user() {
  if (::geteuid() != 0) return true;
  const uid_t nobody = 65534;
  ::setfsuid(nobody);
  return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == nobody;
}

// What the failed open of the settings file says decides, without a second
// look at the path: nothing there, or nothing that holds settings (a FIFO or a
// socket, refused without waiting), gives the defaults; a file or a folder
// that is there but cannot be read gives the read failure (which start-up
// replaces by the defaults too).
TEST_F(TempHome, WhatTheFailedOpenSaysDecidesBetweenNoFileAndAnUnreadableOne) {
  struct Case {
    std::string what;
    std::function<bool()> make;  // false: the case could not be set up
    std::string failure;         // empty: the defaults
    bool as_other_user = false;
  };
  const auto unreadable = [this] {
    write_file(file(), R"({"theme":"dark"})");
    fs::permissions(file(), fs::perms::none);
    // The folders on the way stay searchable for anyone, so that only the file refuses.
    fs::permissions(home_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(dir(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    return true;
  };
  const std::vector<Case> cases = {
      {"no file", [] { return true; }, ""},
      {"a dangling link", [this] { fs::create_symlink(home_ / "gone", file()); return true; }, ""},
      {"the settings folder a file",
       [this] { fs::remove(dir()); write_file(dir(), "not a folder"); return true; }, ""},
      {"a FIFO", [this] { return ::mkfifo(file().c_str(), 0600) == 0; }, ""},
      {"a link to a FIFO",
       [this] {
         fs::create_symlink(home_ / "fifo", file());
         return ::mkfifo((home_ / "fifo").c_str(), 0600) == 0;
       },
       ""},
      {"a socket", [this] { return bind_socket(file()); }, ""},
      {"a folder", [this] { return fs::create_directory(file()); },
       "failed to read settings.json: Is a directory"},
      {"a link to a folder",
       [this] {
         fs::create_symlink(home_ / "folder", file());
         return fs::create_directory(home_ / "folder");
       },
       "failed to read settings.json: Is a directory"},
      {"a link that loops", [this] { fs::create_symlink(file(), file()); return true; }, ""},
      {"a name too long for the file system",
       [this] {
         fs::remove_all(dir());
         fs::create_directories(dir().parent_path());
         fs::create_symlink(home_ / std::string(300, 'x'), dir());
         return true;
       },
       ""},
      {"an unreadable file", unreadable, "failed to read settings.json: Permission denied", true},
      {"a link to an unreadable file",
       [this, &unreadable] {
         unreadable();
         fs::rename(file(), dir() / "real.json");
         fs::create_symlink(dir() / "real.json", file());
         return true;
       },
       "failed to read settings.json: Permission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(home_.path(), fs::perms::owner_all);
    fs::remove_all(dir());
    fs::create_directories(dir());
    ASSERT_TRUE(c.make());
    const auto loads_as_expected = [&] {
      if (c.as_other_user && !read_as_other_user()) return false;
      const Result<SettingsData> loaded = load_settings();
      const std::string got = loaded.ok() ? (*loaded == SettingsData::defaults() ? "" : "other settings")
                                          : loaded.error().message;
      if (got != c.failure) std::fprintf(stderr, "%s: got \"%s\"\n", c.what.c_str(), got.c_str());
      return got == c.failure && (loaded.ok() || loaded.error().kind == twk_core::ErrorKind::System);
    };
    // In a child with a deadline: an open that waits fails the case instead of hanging it.
    EXPECT_TRUE(twk_test::returns_true_in_time(loads_as_expected));
  }
}

TEST_F(TempHome, SaveWritesExactBytesThroughARenameAndLeavesNoTemporaryFile) {
  const std::uint64_t before = TEMP_FILE_COUNTER.load();
  ASSERT_TRUE(save_settings(dark(8)).ok());
  ASSERT_TRUE(save_settings(SettingsData{"light", std::nullopt, false}).ok());
  EXPECT_EQ(TEMP_FILE_COUNTER.load(), before + 2);
  EXPECT_EQ(twk_test::read_file(file()), R"({"theme":"light","workerCount":null,"smtpCheck":false})");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
  auto loaded = load_settings();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, (SettingsData{"light", std::nullopt, false}));
}

TEST_F(TempHome, SaveDropsUnknownKeysOfTheOldFile) {
  fs::create_directories(dir());
  write_file(file(), R"({"theme":"dark","workerCount":0,"smtpCheck":false,"other":[1,2]})");
  auto loaded = load_settings();
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(save_settings(*loaded).ok());
  EXPECT_EQ(twk_test::read_file(file()), R"({"theme":"dark","workerCount":0,"smtpCheck":false})");
}

TEST_F(TempHome, FolderThatIsAFileFailsToCreate) {
  write_file(dir(), "not a folder");
  auto saved = save_settings(dark());
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().message.starts_with("failed to create app data dir: ")) << saved.error().message;
}

TEST_F(TempHome, FailedWriteKeepsTheOldFileAndRemovesTheTemporaryOne) {
  fs::create_directories(dir());
  write_file(file(), R"({"theme":"dark"})");
  // No file of this process may grow: the temporary file's write fails.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit none = old_limit;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  auto saved = save_settings(SettingsData::defaults());
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, "failed to write settings.json: File too large");
  EXPECT_EQ(twk_test::read_file(file()), R"({"theme":"dark"})");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
}

std::string temp_name(std::int64_t pid, std::uint64_t n) {
  return "settings.json.tmp-" + std::to_string(pid) + "-" + std::to_string(n);
}

TEST_F(TempHome, SaveNeverWritesThroughWhatIsPlantedAtATemporaryName) {
  fs::create_directories(dir());
  twk_test::TempDir elsewhere("twk-elsewhere");
  const fs::path victim = elsewhere / "victim";
  write_file(victim, "precious");
  const std::uint64_t next = TEMP_FILE_COUNTER.load();
  const auto planted = [&](std::uint64_t i) { return dir() / temp_name(::getpid(), next + i); };
  fs::create_symlink(victim, planted(0));
  fs::create_symlink(elsewhere / "created", planted(1));  // dangling
  write_file(planted(2), "someone's file");

  ASSERT_TRUE(save_settings(dark(3)).ok());
  EXPECT_EQ(twk_test::read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(elsewhere / "created"));
  EXPECT_EQ(twk_test::read_file(planted(2)), "someone's file");
  EXPECT_TRUE(fs::is_symlink(planted(0)));
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(twk_test::read_file(file()), R"({"theme":"dark","workerCount":3,"smtpCheck":true})");
  EXPECT_EQ(TEMP_FILE_COUNTER.load(), next + 4);  // the fourth name was free
}

// The id of a process that has ended and been reaped.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(TempHome, StartUpRemovesTheTemporaryFilesOfEndedProcesses) {
  fs::create_directories(dir());
  write_file(file(), R"({"theme":"dark"})");
  const pid_t dead = dead_pid();
  ASSERT_GT(dead, 0);
  twk_test::TempDir elsewhere("twk-elsewhere");
  write_file(elsewhere / "victim", "precious");

  const std::vector<std::string> removed = {temp_name(dead, 0), temp_name(dead, 17)};
  std::vector<std::string> kept = {
      "settings.json",
      temp_name(::getpid(), 5),  // this process runs
      temp_name(1, 3),           // so does the first process
      // not exactly the temporary name form
      temp_name(dead, 1) + ".bak", "settings.json.tmp-" + std::to_string(dead), temp_name(dead, 0) + "x",
      "settings.json.tmp-" + std::to_string(dead) + "-05", "settings.json.tmp-0" + std::to_string(dead) + "-1",
      "settings.json.tmp-+" + std::to_string(dead) + "-1", "x" + temp_name(dead, 1), temp_name(0, 1)};
  for (const auto& name : removed) write_file(dir() / name, "{}");
  for (const auto& name : kept)
    if (name != "settings.json") write_file(dir() / name, "{}");
  // Only regular files go: a link (never followed) and a folder stay.
  fs::create_symlink(elsewhere / "victim", dir() / temp_name(dead, 2));
  fs::create_directories(dir() / temp_name(dead, 3) / "inside");
  kept.push_back(temp_name(dead, 2));
  kept.push_back(temp_name(dead, 3));
  std::sort(kept.begin(), kept.end());

  auto loaded = load_settings();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, dark());
  EXPECT_EQ(folder_entries(), kept);
  EXPECT_EQ(twk_test::read_file(elsewhere / "victim"), "precious");
  EXPECT_TRUE(fs::exists(dir() / temp_name(dead, 3) / "inside"));
}

TEST_F(TempHome, FailedRenameRemovesTheTemporaryFile) {
  fs::create_directories(file() / "occupied");
  auto saved = save_settings(dark());
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().message.starts_with("failed to write settings.json: ")) << saved.error().message;
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(TempHome, ReadOnlyFolderKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::create_directories(dir());
  write_file(file(), R"({"theme":"dark"})");
  fs::permissions(dir(), fs::perms::owner_read | fs::perms::owner_exec);
  auto saved = save_settings(SettingsData::defaults());
  fs::permissions(dir(), fs::perms::owner_all);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, "failed to write settings.json: Permission denied");
  EXPECT_EQ(twk_test::read_file(file()), R"({"theme":"dark"})");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(TempHome, JobsThatRunOutOfOrderLeaveTheLatestRecord) {
  // The runtime outlives the pool: no finishing job may post to a runtime that is gone.
  rt::Runtime runtime(2);
  rt::BlockingPool pool(2);
  auto older = save_settings_job(pool.executor(), dark(1));
  auto newer = save_settings_job(pool.executor(), dark(2));
  // The later change reaches the pool first; the earlier one must not undo it.
  auto newer_result = rt::block_on(runtime.executor(), std::move(newer));
  auto older_result = rt::block_on(runtime.executor(), std::move(older));
  ASSERT_TRUE(newer_result && newer_result->ok());
  ASSERT_TRUE(older_result && older_result->ok());
  EXPECT_EQ(twk_test::read_file(file()), R"({"theme":"dark","workerCount":2,"smtpCheck":true})");
}

TEST_F(TempHome, OverlappingJobsEndWithTheLastChange) {
  // The runtime outlives the pool: no finishing job may post to a runtime that is gone.
  rt::Runtime runtime(2);
  rt::BlockingPool pool(4);
  auto all = [&]() -> rt::Task<bool> {
    std::vector<rt::Task<rt::JobResult<Result<void>>>> jobs;
    for (std::uint64_t i = 1; i <= 24; ++i) jobs.push_back(save_settings_job(pool.executor(), dark(i)));
    // Start them all at once on the pool, then collect.
    std::vector<rt::JoinHandle<rt::JobResult<Result<void>>>> running;
    for (auto& job : jobs) running.push_back(rt::spawn(runtime.executor(), std::move(job)));
    bool ok = true;
    for (auto& r : running) {
      auto v = co_await r.join();
      ok = ok && v && v->ok();
    }
    co_return ok;
  };
  EXPECT_TRUE(rt::block_on(runtime.executor(), all()));
  EXPECT_EQ(twk_test::read_file(file()), R"({"theme":"dark","workerCount":24,"smtpCheck":true})");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace twk_desktop
