#pragma once
// PostfixInstance: a private Postfix (Debian's package, run as root) for one
// benchmark set-up. Its configuration, queue and data folders live in a folder
// of its own; smtpd listens on 127.0.0.1 at a free port and nowhere else; a few
// virtual mailbox domains whose unknown mailboxes are refused at RCPT time;
// several smtpd listeners, each on a free port of its own and logging under a
// name of its own ("postfix/l<i>/smtpd"), so that runs side by side can be
// told apart in the one log;
// nothing is relayed, and what would be delivered is discarded. Started with
// `postfix -c DIR start` and stopped with `postfix -c DIR stop`; whatever is
// left of the master and its children then is killed by process id.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace twk_bench {

inline constexpr const char* kPostfix = "/usr/sbin/postfix";

// main.cf settings, by name; a set-up's own replace the instance's base ones.
using PostfixSettings = std::map<std::string, std::string>;

class PostfixInstance {
 public:
  // `mailboxes` are the full addresses that exist; every domain named in
  // `domains` refuses any other local part with 550 5.1.1.
  PostfixInstance(const std::filesystem::path& folder, const std::vector<std::string>& domains,
                  const std::vector<std::string>& mailboxes, const PostfixSettings& settings,
                  std::size_t listeners = 1)
      : dir_(folder) {
    namespace fs = std::filesystem;
    for (const char* sub : {"etc", "queue", "data"}) fs::create_directories(dir_ / sub);
    // The postfix user reaches its data folder and the map through these.
    for (const auto& d : {dir_.parent_path(), dir_, dir_ / "etc", dir_ / "queue"}) {
      fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    }
    const passwd* pw = ::getpwnam("postfix");
    if (pw == nullptr || ::chown((dir_ / "data").c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      throw std::runtime_error("no postfix user (is the postfix package installed?)");
    }
    write_file("etc/vmailbox", mailbox_map(mailboxes));
    write_file("etc/main.cf", main_cf(domains, settings));
    // A port found free may be taken by another program before the master
    // binds it: then the start is tried again on other ports.
    for (int attempt = 1;; ++attempt) {
      ports_ = free_loopback_ports(listeners);
      write_file("etc/master.cf", master_cf());
      const int started = run({kPostfix, "-c", (dir_ / "etc").string(), "start"});
      master_ = read_master_pid();
      if (started == 0) break;
      // What it said, before stop() and the caller's clean-up remove it.
      const std::string said = read_text(dir_ / "postfix.out") + read_text(log_path());
      stop();
      if (attempt < 5 && said.find("Address already in use") != std::string::npos) continue;
      throw std::runtime_error(std::string("postfix start ") +
                               (started == kTimedOut ? "did not end within 30 s" : "failed") + ":\n" + said);
    }
    if (!wait_listening()) {
      stop();
      throw std::runtime_error("postfix does not answer on its loopback ports");
    }
  }
  ~PostfixInstance() { stop(); }
  PostfixInstance(const PostfixInstance&) = delete;
  PostfixInstance& operator=(const PostfixInstance&) = delete;

  std::uint16_t port(std::size_t listener) const { return ports_.at(listener); }
  // What the lines of that listener's sessions carry: "postfix/l<i>/smtpd[".
  static std::string log_tag(std::size_t listener) { return "postfix/l" + std::to_string(listener) + "/smtpd["; }
  std::filesystem::path log_path() const { return dir_ / "maillog"; }

  std::string log() const { return read_text(log_path()); }

  // Idempotent; never throws.
  void stop() noexcept {
    if (master_ <= 0) return;
    const auto children = children_of(master_);
    run({kPostfix, "-c", (dir_ / "etc").string(), "stop"});
    if (!wait_gone(master_, std::chrono::seconds(10))) ::kill(master_, SIGKILL);
    for (pid_t c : children) {
      if (::kill(c, 0) == 0 && !wait_gone(c, std::chrono::seconds(2))) ::kill(c, SIGKILL);
    }
    master_ = -1;
  }

 private:
  // Distinct free ports: every socket stays bound until all are known.
  static std::vector<std::uint16_t> free_loopback_ports(std::size_t n) {
    std::vector<int> fds;
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 0; i < n; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (fd >= 0) fds.push_back(fd);
      if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        break;
      }
      ports.push_back(ntohs(a.sin_port));
    }
    for (const int fd : fds) ::close(fd);
    if (ports.size() != n) throw std::runtime_error("no free loopback ports");
    return ports;
  }

  static std::string mailbox_map(const std::vector<std::string>& mailboxes) {
    std::string map;
    for (const auto& m : mailboxes) map += m + " " + m + "/\n";
    return map;
  }

  std::string main_cf(const std::vector<std::string>& domains, const PostfixSettings& settings) const {
    std::string list;
    for (const auto& d : domains) list += (list.empty() ? "" : " ") + d;
    PostfixSettings all{
        {"compatibility_level", "3.6"},
        {"queue_directory", (dir_ / "queue").string()},
        {"data_directory", (dir_ / "data").string()},
        {"mail_owner", "postfix"},
        {"inet_interfaces", "loopback-only"},
        {"inet_protocols", "ipv4"},
        {"myhostname", "mx.postfix.test"},
        // Nothing is local, nothing is relayed, and loopback is not a trusted
        // network: an address of another domain gets "454 Relay access denied".
        {"mydestination", ""},
        {"relay_domains", ""},
        {"mynetworks", "127.0.0.2/32"},
        {"alias_maps", ""},
        {"alias_database", ""},
        {"virtual_mailbox_domains", list},
        {"virtual_mailbox_maps", "texthash:" + (dir_ / "etc/vmailbox").string()},
        {"virtual_transport", "discard"},
        {"smtpd_reject_unlisted_recipient", "yes"},
        // Logs every RCPT before it is judged, so the log shows each session's
        // questions in order (the answers are unchanged).
        {"smtpd_recipient_restrictions", "check_recipient_access static:INFO"},
        {"maillog_file", log_path().string()},
        {"maillog_file_prefixes", dir_.string()},
        {"biff", "no"},
    };
    for (const auto& [k, v] : settings) all[k] = v;
    std::string text;
    for (const auto& [k, v] : all) text += k + " = " + v + "\n";
    return text;
  }

  std::string master_cf() const {
    // No chroot: the daemons read this folder's files as they are.
    std::string listeners;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      listeners += "127.0.0.1:" + std::to_string(ports_[i]) + " inet n - n - - smtpd -o syslog_name=postfix/l" +
                   std::to_string(i) + "\n";
    }
    return listeners +
           "cleanup unix n - n - 0 cleanup\n"
           "qmgr unix n - n 300 1 qmgr\n"
           "rewrite unix - - n - - trivial-rewrite\n"
           "bounce unix - - n - 0 bounce\n"
           "defer unix - - n - 0 bounce\n"
           "trace unix - - n - 0 bounce\n"
           "verify unix - - n - 1 verify\n"
           "proxymap unix - - n - - proxymap\n"
           "anvil unix - - n - 1 anvil\n"
           "scache unix - - n - 1 scache\n"
           "postlog unix-dgram n - n - 1 postlogd\n"
           "discard unix - - n - - discard\n"
           "error unix - - n - - error\n"
           "retry unix - - n - - error\n";
  }

  void write_file(const char* name, const std::string& text) const {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error(std::string("cannot write ") + (dir_ / name).string());
  }

  static std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  static constexpr int kTimedOut = -2;

  // Runs a command with its output appended to postfix.out; its exit status,
  // -1 when it could not run or was killed, kTimedOut when it had not ended
  // within 30 s (it is killed then).
  int run(std::vector<std::string> args) const noexcept {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir_ / "postfix.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return kTimedOut;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t read_master_pid() const {
    std::ifstream in(dir_ / "queue/pid/master.pid");
    long pid = -1;
    in >> pid;
    return static_cast<pid_t>(pid);
  }

  // Every listener takes a connection (each such probe is a session of its
  // own, ended before the greeting).
  bool wait_listening() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (const std::uint16_t port : ports_) {
      for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (up) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return true;
  }

  // The processes whose parent is `parent` (from /proc).
  static std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(e.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // "pid (comm) state ppid ...": the command may hold spaces and brackets.
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      long ppid = 0;
      rest >> state >> ppid;
      if (ppid == parent) out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
  }

  static bool wait_gone(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::kill(pid, 0) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  std::filesystem::path dir_;
  std::vector<std::uint16_t> ports_;
  pid_t master_ = -1;
};

}  // namespace twk_bench
