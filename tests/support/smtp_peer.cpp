/*
 * Runs the scripted loopback SMTP server and builds its canned scripts, and also starts a separate
 * aiosmtpd process as a real server. SmtpScript only appends steps; ScriptedSmtpPeer hands each
 * accepted socket the script at its accept index (or the last one with repeat_last) and returns a
 * task that plays those steps through a LineReader. That task records into a local transcript,
 * which is then stored under the mutex, marks the connection finished and wakes the waiters.
 * AiosmtpdServer talks to its child over two pipes: it reads the port line first, then asks for
 * counts with "stats" lines, and it shuts the child down by closing the child's stdin.
 */
#include "tests/support/smtp_peer.h"

#include "core/util/unicode.h"
#include "tests/support/loopback_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

namespace twk_test {
namespace {

// A line as the transcript keeps it; at the end, the bytes of an unfinished
// last line go into the transcript too.
std::optional<std::string> next_line(LineReader& reader, SmtpTranscript& t) {
  // Once no full line remains, any bytes of an unfinished last line still go into the transcript,
  // but nullopt is returned, so every caller treats it as the end of the connection.
  auto line = reader.read_line();
  if (line) {
    t.lines.push_back(*line);
  } else if (auto rest = reader.take_rest(); !rest.empty()) {
    t.lines.push_back(std::move(rest));
  }
  return line;
}

}  // namespace

SmtpScript& SmtpScript::send(std::string bytes) {
  // Aggregate order is kind, text, delay, fn, note; each builder fills only the field its kind
  // reads.
  steps_.push_back({Step::Kind::Send, std::move(bytes), {}, {}, {}});
  return *this;
}

SmtpScript& SmtpScript::send_split(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
  // A pause goes only between pieces: three pieces give send, pause, send, pause, send, and an
  // empty vector adds no step.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) pause(gap);
    send(std::move(pieces[i]));
  }
  return *this;
}

SmtpScript& SmtpScript::expect(std::string line) {
  steps_.push_back({Step::Kind::Expect, std::move(line), {}, {}, {}});
  return *this;
}

SmtpScript& SmtpScript::expect_any() {
  steps_.push_back({Step::Kind::ExpectAny, {}, {}, {}, {}});
  return *this;
}

SmtpScript& SmtpScript::reply(std::string line, std::string bytes) {
  return expect(std::move(line)).send(std::move(bytes));
}

SmtpScript& SmtpScript::pause(std::chrono::milliseconds d) {
  steps_.push_back({Step::Kind::Pause, {}, d, {}, {}});
  return *this;
}

SmtpScript& SmtpScript::respond(Responder fn) {
  steps_.push_back({Step::Kind::Respond, {}, {}, std::move(fn), {}});
  return *this;
}

SmtpScript& SmtpScript::notify(std::function<void()> fn) {
  steps_.push_back({Step::Kind::Notify, {}, {}, {}, std::move(fn)});
  return *this;
}

SmtpScript& SmtpScript::close() {
  steps_.push_back({Step::Kind::Close, {}, {}, {}, {}});
  return *this;
}

SmtpScript& SmtpScript::stay_silent() {
  steps_.push_back({Step::Kind::Silent, {}, {}, {}, {}});
  return *this;
}

ScriptedSmtpPeer::ScriptedSmtpPeer(std::vector<SmtpScript> scripts, bool ipv6, bool repeat_last)
    : scripts_(std::move(scripts)), ipv6_(ipv6), repeat_last_(repeat_last), server_(ipv6) {
  server_.start([this](int fd) { return accepted(fd); });
}

ScriptedSmtpPeer::~ScriptedSmtpPeer() { server_.stop(); }

std::function<void()> ScriptedSmtpPeer::accepted(int fd) {
  std::lock_guard lock(mutex_);
  // The index is taken under the lock, and transcripts_ and finished_ each grow by one per accept,
  // so the task below can always index both.
  const std::size_t index = accepted_++;
  const SmtpScript* script = nullptr;
  if (index < scripts_.size()) {
    script = &scripts_[index];
  } else if (repeat_last_ && !scripts_.empty()) {
    script = &scripts_.back();
  }
  transcripts_.emplace_back();
  // A connection with no script counts as finished at once, so wait_for_connections still counts
  // it, and an empty task is returned.
  finished_.push_back(!script);
  if (!script) {
    done_cv_.notify_all();
    return {};
  }
  // The task holds a pointer into scripts_, which this code does not change after construction.
  return [this, fd, script, index] {
    // The transcript is filled without the lock and moved in at the end, so transcripts() shows an
    // empty entry while a connection is still running.
    SmtpTranscript t;
    serve_into(fd, *script, t);
    ::close(fd);
    std::lock_guard lock2(mutex_);
    transcripts_[index] = std::move(t);
    finished_[index] = true;
    done_cv_.notify_all();
  };
}

void ScriptedSmtpPeer::serve_into(int fd, const SmtpScript& script, SmtpTranscript& t) {
  LineReader reader(fd, server_.wake_fd());
  play(script, reader, fd, t);
  // Copied after play returns, including after an early return on a mismatch, so raw holds every
  // byte read up to that point.
  t.raw = reader.raw();
  t.closed_by_client = reader.closed_by_client();
}

void ScriptedSmtpPeer::play(const SmtpScript& script, LineReader& reader, int fd, SmtpTranscript& t) {
  using Kind = SmtpScript::Step::Kind;
  for (const auto& step : script.steps()) {
    switch (step.kind) {
      case Kind::Send:
        write_all(fd, step.text);
        break;
      case Kind::Expect: {
        auto line = next_line(reader, t);
        if (!line) {
          // A mismatch ends the script at once, and the connection is then closed by the task
          // without reading any further lines.
          t.mismatches.push_back("expected \"" + step.text + "\", connection ended");
          return;
        }
        if (*line != step.text) {
          t.mismatches.push_back("expected \"" + step.text + "\", got \"" + *line + "\"");
          return;
        }
        break;
      }
      case Kind::ExpectAny:
        if (!next_line(reader, t)) return;
        break;
      case Kind::Pause:
        // Sleeps on this connection's thread; whatever the client sends in the meantime waits
        // unread in the socket.
        std::this_thread::sleep_for(step.delay);
        break;
      case Kind::Respond:
        // The responder answers every line until the client ends or an answer asks to close;
        // either way the script stops here and later steps never run.
        while (auto line = next_line(reader, t)) {
          auto answer = step.fn(*line);
          write_all(fd, answer.bytes);
          if (answer.close) return;
        }
        return;
      case Kind::Notify:
        step.note();
        break;
      case Kind::Close:
        return;
      case Kind::Silent:
        while (next_line(reader, t)) {
        }
        return;
    }
  }
  // When the steps run out without Close, the remaining lines are read until the client ends, so
  // the transcript also holds what came after the last step.
  while (next_line(reader, t)) {
  }
}

// Gives tests a 5 second command timeout instead of the configuration's own default.
TestConversationHost::TestConversationHost() { config.command_timeout = std::chrono::seconds(5); }

std::string mask_catch_all(const std::string& line) {
  const std::string prefix = "RCPT TO:<tw-verify-";
  // Needs exactly 16 characters after the prefix and then '@': "RCPT TO:<tw-verify-" plus 16
  // characters plus "@b.test>" becomes "RCPT TO:<*@b.test>"; any other line comes back unchanged.
  if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 16 && line[prefix.size() + 16] == '@') {
    return "RCPT TO:<*" + line.substr(prefix.size() + 16);
  }
  return line;
}

SmtpScript simple_mta(std::function<std::string(const std::string& address)> rcpt) {
  return SmtpScript()
      .send("220 mx.test ESMTP\r\n")
      .respond([rcpt = std::move(rcpt)](const std::string& line) -> SmtpScript::Answer {
        if (line.rfind("EHLO ", 0) == 0) return {"250-mx.test\r\n250 8BITMIME\r\n"};
        if (line.rfind("HELO ", 0) == 0) return {"250 mx.test\r\n"};
        // Matches by prefix, so MAIL FROM with parameters still gets 250, while RSET must match
        // exactly.
        if (line.rfind("MAIL FROM:", 0) == 0 || line == "RSET") return {"250 2.0.0 Ok\r\n"};
        if (line == "QUIT") return {"221 2.0.0 Bye\r\n", true};
        const std::string prefix = "RCPT TO:<";
        // Only lines ending in '>' count as RCPT, so "RCPT TO:<a@b>" passes "a@b" to rcpt, and a
        // RCPT with parameters after the bracket gets 502.
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() && line.back() == '>') {
          return {rcpt(line.substr(prefix.size(), line.size() - prefix.size() - 1))};
        }
        return {"502 5.5.2 Command not recognised\r\n"};
      });
}

std::vector<std::vector<std::string>> closing_cuts(const std::string& refusal) {
  return {
      {refusal + "421 4.7.0 mx.test Error: too many errors\r\n"},
      {refusal + "421 4.7.0 mx.test Err", "or: too many errors\r\n"},
      {refusal + "421-4.7.0 mx.test\r\n", "421 Error: too many errors\r\n"},
  };
}

SmtpScript refusing_after_first(const std::vector<std::string>& addresses, std::size_t refusals,
                                RefusalEnding ending) {
  const std::string closing = "421 4.7.0 mx.test Error: too many errors\r\n";
  const auto refusal = [](const std::string& a) {
    return "550 5.1.1 <" + a + ">: Recipient address rejected: User unknown\r\n";
  };
  SmtpScript s;
  s.send("220 mx.test ESMTP\r\n").reply("EHLO [127.0.0.1]", "250 ok\r\n").reply("MAIL FROM:<>", "250 ok\r\n");
  // Whatever RCPT comes first is taken as the catch-all test and refused.
  s.expect_any().send("550 5.1.1 unknown\r\n");  // the catch-all test
  s.reply("RCPT TO:<" + addresses.at(0) + ">", "250 2.1.5 ok\r\n");
  // The loop gives refusals minus one refusal and re-test pairs, and the last refusal goes to
  // addresses[refusals]. With refusals 3 it accepts a0, refuses a1, re-tests a0, refuses a2,
  // re-tests a0 and then refuses a3. addresses therefore needs at least refusals plus one entries,
  // or at() throws std::out_of_range.
  for (std::size_t i = 1; i < refusals; ++i) {
    s.reply("RCPT TO:<" + addresses.at(i) + ">", refusal(addresses[i]));
    s.reply("RCPT TO:<" + addresses.at(0) + ">", "250 2.1.5 ok\r\n");
  }
  const std::string& last = addresses.at(refusals);
  s.expect("RCPT TO:<" + last + ">");
  switch (ending) {
    case RefusalEnding::ClosingInTheSameWrite:
      return s.send(refusal(last) + closing).close();
    case RefusalEnding::ClosingInAWriteOfItsOwn:
      // No close: the next command may already be on its way, and a close
      // with unread bytes would reset the connection.
      return s.send(refusal(last)).pause(std::chrono::milliseconds(50)).send(closing).stay_silent();
    case RefusalEnding::ClosingAsTheNextAnswer:
      return s.send(refusal(last)).expect_any().send(closing).close();
    case RefusalEnding::Close:
      return s.send(refusal(last)).close();
    case RefusalEnding::Silence:
      return s.send(refusal(last)).stay_silent();
  }
  // Reached only for a value outside the enumerators; the script then ends after the expect and
  // drains like any other script.
  return s;
}

std::vector<RefusalEndingCase> refusal_endings() {
  using namespace std::chrono_literals;
  using E = RefusalEnding;
  // The last two cases both use Silence: one ends by the 500 ms reply time-out, the other by a 1 s
  // session deadline with the reply time-out at 5 s.
  return {
      {"421 in the refusal's write", E::ClosingInTheSameWrite, true, 5000ms, std::nullopt},
      {"421 in a write of its own", E::ClosingInAWriteOfItsOwn, true, 5000ms, std::nullopt},
      {"421 as the next answer", E::ClosingAsTheNextAnswer, true, 5000ms, std::nullopt},
      {"closed", E::Close, false, 5000ms, std::nullopt},
      {"the reply time-out", E::Silence, false, 500ms, std::nullopt},
      {"the session deadline", E::Silence, false, 5000ms, 1000ms},
  };
}

std::string RefusalJob::label() const {
  return std::to_string(addresses) + " addresses, " + std::to_string(refusals) + " refusals";
}

// Each pair is {addresses, refusals}, and each has more addresses than refusals, as
// refusing_after_first requires; {5, 2} refuses addresses[2] last.
std::vector<RefusalJob> refusal_jobs() { return {{4, 3}, {5, 3}, {12, 3}, {5, 2}}; }

std::vector<ClosingWithTail> closing_with_tails() {
  const std::string closing = "421 4.7.0 mx.test Error: too many errors\r\n";
  const std::string refusal = "550 5.1.1 <a2@a.test>: Recipient address rejected: User unknown\r\n";
  const auto refused = [&](const std::string& after_refusal) {
    return SmtpScript()
        .send("220 mx.test ESMTP\r\n")
        .reply("EHLO [127.0.0.1]", "250 ok\r\n")
        .reply("MAIL FROM:<>", "250 ok\r\n")
        .expect_any()
        .send("550 5.1.1 unknown\r\n")  // the catch-all test
        .reply("RCPT TO:<a1@a.test>", "250 ok\r\n")
        .reply("RCPT TO:<a2@a.test>", refusal + after_refusal);
  };
  std::vector<ClosingWithTail> out;
  // Three tails times three cases give nine entries. The loop variable is a copy of each literal,
  // so the lambdas below, which capture by reference, see the current tail.
  for (const std::string tail : {"\r\n", "221 bye\r\n", "x"}) {
    const std::string then = ", then \"" + tail + "\"";
    out.push_back({"RSET meets the unasked 421" + then, refused(closing + tail), false});
    // refused("") ends with the refusal alone, so the accepted re-test of a1 comes before any 421.
    const auto vouched = [&] { return refused("").reply("RCPT TO:<a1@a.test>", "250 ok\r\n"); };
    out.push_back({"MAIL FROM meets the unasked 421" + then, vouched().reply("RSET", "250 ok\r\n" + closing + tail),
                   true});
    out.push_back({"RSET is answered 421" + then, vouched().reply("RSET", closing + tail), true});
  }
  return out;
}

bool ScriptedSmtpPeer::wait_for_connections(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return done_cv_.wait_for(lock, limit, [&] {
    // Counts every finished entry, including connections that had no script.
    return static_cast<std::size_t>(std::count(finished_.begin(), finished_.end(), true)) >= n;
  });
}

std::vector<SmtpTranscript> ScriptedSmtpPeer::transcripts() const {
  std::lock_guard lock(mutex_);
  return transcripts_;
}

std::size_t ScriptedSmtpPeer::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

}  // namespace twk_test

namespace twk_test {
namespace {

// The server program. It prints its port once listening, then answers "stats"
// lines on stdin and exits when stdin closes.
constexpr const char* kAiosmtpdProgram = R"PY(
import asyncio, sys
from aiosmtpd.smtp import SMTP

stats = {"sessions": 0, "rcpts": 0, "data": 0}
mode = sys.argv[1] if len(sys.argv) > 1 else "plain"

class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        stats["rcpts"] += 1
        if mode == "guard":
            # A server that defends against harvesting: after three refusals
            # in one session every recipient is refused, real or not.
            if getattr(session, "refusals", 0) >= 3:
                return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
            reply = self.answer(envelope, address)
            if reply.startswith("5"):
                session.refusals = getattr(session, "refusals", 0) + 1
            return reply
        return self.answer(envelope, address)

    def answer(self, envelope, address):
        local, _, domain = address.rpartition("@")
        if local.startswith("tw-verify-"):
            if domain.startswith("catchall"):
                return "250 2.1.5 OK"
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        if local.startswith("unknown"):
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        if local.startswith("full"):
            return "552 5.2.2 Mailbox full"
        if local.startswith("disabled"):
            return "550 account disabled"
        if local.startswith("later"):
            return "450 4.2.1 Mailbox busy"
        if local.startswith("policy"):
            return "550 5.7.1 Message rejected by policy"
        if local.startswith("multi"):
            return ("550-5.1.1 The email account that you tried to reach does not exist.\r\n"
                    "550-5.1.1 Please check the address for typos\r\n"
                    "550 5.1.1 and try again")
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        stats["data"] += 1
        return "554 5.5.1 no mail here"

class CountingSMTP(SMTP):
    def connection_made(self, transport):
        stats["sessions"] += 1
        super().connection_made(transport)

async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: CountingSMTP(Handler(), hostname="mx.test", ident="aiosmtpd test"),
        host="127.0.0.1", port=0)
    print(server.sockets[0].getsockname()[1], flush=True)
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            break
        if line.strip() == b"stats":
            print("%d %d %d" % (stats["sessions"], stats["rcpts"], stats["data"]), flush=True)
    server.close()

asyncio.run(main())
)PY";

// One line from `fd`, waiting at most `ms`; empty on end or time-out.
std::string read_line_from(int fd, int ms) {
  // Reads a single byte per call, so nothing past the newline is taken from the pipe and the next
  // call finds the next line whole.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    // A time-out or a poll error only loops back, and the deadline check above ends the wait.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char c;
    // End of file or a read error gives an empty string, the same result as a time-out or an empty
    // line; a partly read line is dropped.
    if (::read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace

bool AiosmtpdServer::available() {
  // The shell exits 0 only when python3 can import aiosmtpd; its output is thrown away.
  const std::string cmd = std::string(TWK_PYTHON3) + " -c 'import aiosmtpd' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

AiosmtpdServer::AiosmtpdServer(Mode mode) {
  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child, while dup2 gives the child stdin and
  // stdout without the flag, so those two survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string python = TWK_PYTHON3, dash_c = "-c", program = kAiosmtpdProgram;
  std::string mode_arg = mode == Mode::RefusesAllAfterThreeRefusals ? "guard" : "plain";
  // posix_spawn uses argv[0] as the path, with no PATH search; the program goes in as the -c text
  // and the mode becomes sys.argv[1].
  char* argv[] = {python.data(), dash_c.data(), program.data(), mode_arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (rc != 0) {
    ::close(to_child_);
    ::close(from_child_);
    throw std::runtime_error(std::string("cannot start python3: ") + std::strerror(rc));
  }
  pid_ = pid;
  // The child prints its bound port first; 20 seconds allows for a slow interpreter start.
  const std::string port = read_line_from(from_child_, 20000);
  if (port.empty()) {
    stop();
    throw std::runtime_error("aiosmtpd did not start (is python3-aiosmtpd installed?)");
  }
  port_ = static_cast<std::uint16_t>(std::stoi(port));
}

AiosmtpdServer::~AiosmtpdServer() { stop(); }

void AiosmtpdServer::stop() {
  // Closing stdin makes the program's readline return empty, which ends its loop and closes the
  // server.
  if (to_child_ >= 0) ::close(to_child_);  // the server exits when stdin closes
  to_child_ = -1;
  if (pid_ > 0) {
    int status = 0;
    // Polls for the exit up to 200 times, 10 ms apart, about 2 seconds in all, before falling back
    // to SIGKILL and a blocking wait.
    for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    // The descriptors and pid are reset to -1, so a second call, such as the destructor after an
    // explicit stop, does nothing.
    pid_ = -1;
  }
  if (from_child_ >= 0) ::close(from_child_);
  from_child_ = -1;
}

std::string AiosmtpdServer::ask(const std::string& line) {
  const std::string msg = line + "\n";
  // A short or failed write gives an empty reply without reading anything.
  if (::write(to_child_, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) return {};
  return read_line_from(from_child_, 10000);
}

AiosmtpdServer::Stats AiosmtpdServer::stats() {
  Stats s;
  const auto line = ask("stats");
  // On an empty or malformed reply sscanf fills nothing, and the counts stay 0.
  std::sscanf(line.c_str(), "%zu %zu %zu", &s.sessions, &s.rcpts, &s.data);
  return s;
}

}  // namespace twk_test
