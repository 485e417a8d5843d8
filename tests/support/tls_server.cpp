/*
 * Runs a Python HTTPS server as a child process, using a self-signed certificate made by openssl,
 * and learns its port from the first line the child writes to its standard output. Answers are
 * handed over through routes.json, rewritten by rename, and served requests come back from a log
 * with one JSON object per line. The certificate and the routes file are made before the server
 * starts, since it is given their paths. The destructor sends SIGTERM, reaps the child and then
 * closes its input pipe.
 */
#include "tests/support/tls_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace twk_test {

namespace fs = std::filesystem;

namespace {

pid_t spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
  // argv needs mutable char pointers, so a local copy supplies writable buffers that outlive the
  // posix_spawn call.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn reports failure through its return value, and args[0] must be a full path because
  // no PATH search is done.
  if (::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void run_quietly(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's standard output and error to /dev/null; only its exit status is checked.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid = spawn(args, &actions);
  posix_spawn_file_actions_destroy(&actions);
  const int status = wait_for(pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

// The first line the server prints: its port. Generous wait, no fixed sleep.
std::uint16_t read_port(int fd) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // Each chunk is awaited for up to 20 seconds; a timeout or a poll error throws.
    if (::poll(&p, 1, 20'000) <= 0) throw std::runtime_error("TLS server did not report its port");
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("TLS server ended before reporting its port");
    line.append(buf, static_cast<std::size_t>(n));
  }
  // std::stoi reads the leading digits and ignores the newline after them; a line that does not
  // start with a number throws.
  return static_cast<std::uint16_t>(std::stoi(line));
}

}  // namespace

TlsServer::TlsServer(std::string host) : host_(std::move(host)) {
  // A self-signed certificate for the host, valid for a day: its own trust anchor.
  run_quietly({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-days", "1", "-subj", "/CN=" + host_, "-addext", "subjectAltName=DNS:" + host_,
               "-keyout", (dir_.path() / "key.pem").string(), "-out", (dir_.path() / "cert.pem").string()});
  set_routes(nlohmann::json::object());

  int out[2];
  int in[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies on 0 and 1 do not
  // carry the flag, so they stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  pid_ = spawn({TWK_PYTHON3, std::string(TWK_SOURCE_DIR) + "/tests/support/tls_server.py",
                (dir_.path() / "cert.pem").string(), (dir_.path() / "key.pem").string(), (dir_.path() / "routes.json").string(),
                (dir_.path() / "requests.log").string()},
               &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(in[0]);
  // Held open for the server's life: when this process ends, however, the
  // server sees its input end and leaves.
  stdin_fd_ = in[1];
  // A constructor that throws never runs the destructor, so on failure the child is killed and
  // reaped here before rethrowing.
  try {
    port_ = read_port(out[0]);
  } catch (...) {
    ::close(out[0]);
    ::close(stdin_fd_);
    stdin_fd_ = -1;
    ::kill(pid_, SIGKILL);
    wait_for(pid_);
    throw;
  }
  ::close(out[0]);
}

TlsServer::~TlsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    wait_for(pid_);
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

void TlsServer::set_routes(const nlohmann::json& routes) {
  // Written aside and renamed, so the server never reads half a file.
  const fs::path temp = dir_.path() / "routes.json.new";
  // The temporary ofstream is flushed and closed at the end of this statement, before the rename.
  std::ofstream(temp) << routes.dump();
  // Within one folder, rename replaces routes.json in a single step.
  fs::rename(temp, dir_.path() / "routes.json");
}

std::string TlsServer::connect_to() const { return host_ + ":443:127.0.0.1:" + std::to_string(port_); }

std::vector<nlohmann::json> TlsServer::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream log(dir_.path() / "requests.log");
  for (std::string line; std::getline(log, line);) {
    // Blank lines are skipped; a malformed line makes nlohmann::json::parse throw.
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace twk_test
