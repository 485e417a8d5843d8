#include "core/smtp/conversation.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/smtp/classify.h"
#include "core/smtp/evidence.h"
#include "core/smtp/smtp_args.h"

namespace twk_core::smtp {
namespace {

using runtime::Task;
using Outcome = SmtpResult<SessionEnd>;
// A step either lets the conversation go on (nullopt) or ends it.
using Step = std::optional<Outcome>;

constexpr std::size_t kMaxRecipientsPerTransaction = 20;

bool is_4xx(std::uint16_t code) { return code >= 400 && code <= 499; }

AnswerKind kind_of(const Classification& c) {
  return c.by_text ? AnswerKind::ByText : AnswerKind::ByCode;
}

// What the RCPT loop of one transaction learned, for the re-test at its end.
struct TransactionTally {
  std::optional<std::size_t> first_accepted;  // address index
  bool full = false;                          // the server said "too many recipients"
  bool retest_last = false;                   // the last RCPT asked was a re-test
};

// How the server answered a re-test.
enum class Retest {
  Vouched,  // accepted again: the refusals are evidence
  Refused,  // it no longer takes what it took: it refuses everyone
  Full,     // "too many recipients": the transaction takes no more
  Unclear,  // a deferral or anything else: nothing is shown either way
};

class Conversation {
 public:
  Conversation(ConversationHost& host, TcpStream stream, std::vector<JobState>& jobs)
      : host_(host),
        config_(host.probe_config()),
        conn_(std::move(stream), config_.command_timeout),
        jobs_(jobs) {}

  Task<Outcome> run(const std::vector<std::size_t>& served) {
    const std::string name = ehlo_name(config_, conn_.stream());
    for (auto pos : served) {
      if (pos < jobs_.size()) jobs_[pos].session_opened = true;
    }
    if (auto end = co_await open(name)) co_return std::move(*end);

    sender_ = is_safe_smtp_arg(config_.mail_from) ? config_.mail_from : std::string();
    rejection_limit_ = std::max<std::size_t>(config_.max_rejections, 1);
    non_accepted_ = 0;
    unclear_tests_ = 0;
    transaction_open_ = false;

    for (auto pos : served) {
      if (pos >= jobs_.size()) continue;
      JobState& job = jobs_[pos];
      while (!job.status) {
        if (auto end = co_await transaction(job)) co_return std::move(*end);
      }
    }
    co_return co_await quit(SessionEnd::Finished);
  }

 private:
  Task<Outcome> quit(SessionEnd end) { co_return co_await end_with_quit(conn_, end); }

  Task<Outcome> quit_for_code(std::uint16_t code) { co_return co_await quit(session_end_for_code(code)); }

  // Greeting and EHLO (or HELO).
  Task<Step> open(const std::string& name) {
    auto greeting = co_await read_reply_timeout(conn_);
    if (!greeting) co_return Outcome(greeting.error());
    if (greeting->code != 220) co_return co_await quit_for_code(greeting->code);

    auto ehlo = co_await send_command(conn_, "EHLO " + name);
    if (!ehlo) co_return Outcome(ehlo.error());
    if (ehlo->code == 250) co_return std::nullopt;
    if (ehlo->code != 500 && ehlo->code != 502) co_return co_await quit_for_code(ehlo->code);

    auto helo = co_await send_command(conn_, "HELO " + name);
    if (!helo) co_return Outcome(helo.error());
    if (helo->code != 250) co_return co_await quit_for_code(helo->code);
    co_return std::nullopt;
  }

  // A command that must be answered 250 for the conversation to go on.
  Task<Step> expect_250(std::string command) {
    auto r = co_await send_command(conn_, std::move(command));
    if (!r) co_return Outcome(r.error());
    if (r->code != 250) co_return co_await quit_for_code(r->code);
    co_return std::nullopt;
  }

  // One mail transaction of `job`; sets the job's status when it finishes it.
  Task<Step> transaction(JobState& job) {
    skip_unsafe_addresses(job);
    if (job.next_address >= job.job->addresses.size()) {
      job.status = MailboxStatus::Inconclusive;
      co_return std::nullopt;
    }
    const auto known = host_.domain_state(job.job->domain);
    if (known == DomainState::Untestable) {
      job.status = MailboxStatus::Inconclusive;
      co_return std::nullopt;
    }
    if (non_accepted_ >= rejection_limit_) co_return co_await quit(SessionEnd::Reconnect);
    if (transaction_open_) {
      transaction_open_ = false;
      if (auto end = co_await expect_250("RSET")) co_return end;
    }
    if (auto end = co_await expect_250("MAIL FROM:<" + sender_ + ">")) co_return end;
    transaction_open_ = true;

    std::uint8_t catch_all = 0;
    if (known == DomainState::AcceptsAll) {
      catch_all = 1;
    } else if (!known) {
      std::optional<std::uint8_t> tested;
      if (auto end = co_await catch_all_test(job, tested)) co_return end;
      if (!tested) co_return std::nullopt;  // the test finished the job
      catch_all = *tested;
    }
    job.catch_all = catch_all;
    co_return co_await recipients(job);
  }

  // Asks for a name that cannot exist. Yields the catch-all value in `value`,
  // or leaves it empty when the job is finished by the test.
  Task<Step> catch_all_test(JobState& job, std::optional<std::uint8_t>& value) {
    const std::string address = catch_all_local_part() + "@" + job.job->domain;
    if (!is_safe_smtp_arg(address)) {
      job.status = MailboxStatus::Inconclusive;
      co_return std::nullopt;
    }
    auto r = co_await send_command(conn_, "RCPT TO:<" + address + ">");
    if (!r) co_return Outcome(r.error());
    switch (classify_reply(*r).category) {
      case ReplyCategory::RecipientOk:
        host_.record_domain_state(job.job->domain, DomainState::AcceptsAll);
        value = 1;
        unclear_tests_ = 0;
        co_return std::nullopt;
      case ReplyCategory::RecipientUnknown:
        ++non_accepted_;
        host_.record_domain_state(job.job->domain, DomainState::RejectsUnknown);
        value = 0;
        unclear_tests_ = 0;
        co_return std::nullopt;
      case ReplyCategory::ServiceUnavailable:
        co_return Outcome(SessionEnd::Temporary);
      case ReplyCategory::RecipientDisabled:
      case ReplyCategory::RecipientFull:
      case ReplyCategory::Unclear:
        break;
    }
    ++non_accepted_;
    ++unclear_tests_;
    const bool temporary = is_4xx(r->code);
    if (temporary) {
      job.status = MailboxStatus::TempFailure;  // the domain stays untested
    } else {
      host_.record_domain_state(job.job->domain, DomainState::Untestable);
      job.status = MailboxStatus::Inconclusive;
    }
    if (unclear_tests_ > 1) {
      co_return co_await quit(temporary ? SessionEnd::Temporary : SessionEnd::Permanent);
    }
    co_return std::nullopt;
  }

  // The RCPT loop of one transaction, then the re-test at its end.
  Task<Step> recipients(JobState& job) {
    const auto& addresses = job.job->addresses;
    std::size_t asked = 0;
    std::size_t deferred_streak = 0;
    std::size_t unclear_streak = 0;
    TransactionTally tally;
    RefusalLedger ledger(job);

    for (;;) {
      if (non_accepted_ >= rejection_limit_) break;
      skip_unsafe_addresses(job);
      if (job.next_address >= addresses.size()) break;
      // A refusal asked again goes alone, so that its own re-test follows it.
      if (job.next_address >= job.alone_from && asked > 0) break;
      const std::size_t index = job.next_address;
      auto r = co_await send_command(conn_, "RCPT TO:<" + addresses[index] + ">");
      if (!r) co_return Outcome(r.error());
      ++asked;
      if (is_too_many_recipients(*r)) {
        if (asked == 1) co_return co_await quit(SessionEnd::Temporary);
        tally.full = true;  // the same address opens the next transaction
        break;
      }
      const auto c = classify_reply(*r);
      AddressAnswer answer{kind_of(c), c.category};
      if (c.category == ReplyCategory::RecipientOk) {
        deferred_streak = unclear_streak = 0;
      } else if (is_rejection(c.category)) {
        deferred_streak = unclear_streak = 0;
        ++non_accepted_;
      } else if (c.category == ReplyCategory::Unclear) {
        ++non_accepted_;
        if (is_4xx(r->code)) {
          ++deferred_streak;
          answer.kind = AnswerKind::Deferred;
        } else {
          ++unclear_streak;
        }
      } else {
        co_return Outcome(SessionEnd::Temporary);  // 421: the server is closing
      }
      if (index < job.answers.size()) job.answers[index] = answer;
      ++job.next_address;
      tally.retest_last = false;
      if (job.catch_all == 0) weigh(job, ledger, tally, index, c.category);
      if (ledger.unvouched() > 0 && is_rejection(c.category)) {
        // Vouched for at once, before a limit can end the session on the next
        // error; a server that no longer takes what it took is refusing
        // everyone, maybe per message: the transaction ends here. A deferred
        // re-test shows nothing, and a later acceptance may still vouch.
        if (auto again = retest_address(first_accepted(job, tally))) {
          Retest answer = Retest::Unclear;
          if (auto end = co_await retest(std::move(*again), ledger, answer)) co_return end;
          tally.retest_last = true;
          tally.full = answer == Retest::Full;
          if (answer == Retest::Refused || tally.full) break;
        }
      }
      if (deferred_streak > 2) co_return co_await quit(SessionEnd::Temporary);
      if (unclear_streak > 2) co_return co_await quit(SessionEnd::Permanent);
      if (asked >= kMaxRecipientsPerTransaction) break;
    }
    co_return co_await close_transaction(job, tally, ledger);
  }

  // What an answer of a job that is not catch-all shows about the refusals.
  // postmaster is taken by every server, whatever it does with other names.
  void weigh(JobState& job, RefusalLedger& ledger, TransactionTally& tally, std::size_t index,
             ReplyCategory category) {
    const std::string& address = job.job->addresses[index];
    if (category == ReplyCategory::RecipientOk) {
      if (is_postmaster(address)) return;
      if (!tally.first_accepted) tally.first_accepted = index;
      last_accepted_ = address;
      host_.record_accepted(address);
      ledger.vouch();
    } else if (is_rejection(category)) {
      ledger.refuse(index);
      host_.record_held(job.job->domain, address);
    }
  }

  // Refusals that nothing of the transaction vouched for: the re-test of an
  // earlier acceptance may still; a full transaction cannot take it. What it
  // leaves is asked again later, or stands on the last attempt when the host
  // has accepted nothing that could vouch.
  Task<Step> close_transaction(JobState& job, const TransactionTally& tally, RefusalLedger& ledger) {
    if (ledger.unvouched() == 0 || tally.full) co_return std::nullopt;
    if (auto again = retest_address(first_accepted(job, tally))) {
      if (tally.retest_last) co_return std::nullopt;  // it was just asked
      Retest answer = Retest::Unclear;
      co_return co_await retest(std::move(*again), ledger, answer);
    }
    if (job.final_attempt && refusals_stand(host_.held_count(job.job->domain))) ledger.stand();
    co_return std::nullopt;
  }

  static std::optional<std::string> first_accepted(const JobState& job, const TransactionTally& tally) {
    if (!tally.first_accepted || *tally.first_accepted >= job.job->addresses.size()) return std::nullopt;
    return job.job->addresses[*tally.first_accepted];
  }

  // The address the re-test asks: one the server accepted before the
  // unvouched refusals, so that its answer tells whether the server still
  // answers per mailbox. The transaction's first acceptance, else the
  // conversation's most recent one, else one the mail host accepted earlier
  // in the run.
  std::optional<std::string> retest_address(std::optional<std::string> first_of_transaction) const {
    if (first_of_transaction) return first_of_transaction;
    if (last_accepted_) return last_accepted_;
    return host_.accepted_address();
  }

  // Asks an earlier acceptance again. Accepted: the refusals are evidence.
  // Anything else (a refusal, a deferral, "too many recipients") leaves them
  // held; a 421 ends the session.
  Task<Step> retest(std::string again, RefusalLedger& ledger, Retest& answer) {
    auto r = co_await send_command(conn_, "RCPT TO:<" + again + ">");
    if (!r) co_return Outcome(r.error());
    const auto c = classify_reply(*r);
    if (c.category == ReplyCategory::ServiceUnavailable) co_return Outcome(SessionEnd::Temporary);
    if (is_too_many_recipients(*r)) {
      answer = Retest::Full;
    } else if (c.category == ReplyCategory::RecipientOk) {
      answer = Retest::Vouched;
      ledger.vouch();
    } else {
      answer = is_rejection(c.category) ? Retest::Refused : Retest::Unclear;
    }
    co_return std::nullopt;
  }

  ConversationHost& host_;
  const SmtpProbeConfig& config_;
  SmtpConnection conn_;
  std::vector<JobState>& jobs_;
  std::string sender_;
  std::size_t rejection_limit_ = 1;
  std::size_t non_accepted_ = 0;
  std::size_t unclear_tests_ = 0;
  bool transaction_open_ = false;
  // The most recent address accepted on a domain that is not catch-all, in
  // any transaction of this conversation (postmaster aside).
  std::optional<std::string> last_accepted_;
};

}  // namespace

SessionEnd session_end_for_code(std::uint16_t code) {
  if (code >= 400 && code <= 499) return SessionEnd::Temporary;
  if (code >= 500 && code <= 599) return SessionEnd::Permanent;
  return SessionEnd::Unexpected;
}

Task<SessionEnd> end_with_quit(SmtpConnection& conn, SessionEnd end) {
  const bool failed = co_await send_quit(conn);
  co_return failed ? SessionEnd::Unexpected : end;
}

Task<SmtpResult<SessionEnd>> run_conversation(ConversationHost& host,
                                              TcpStream stream,
                                              std::vector<JobState>& jobs,
                                              std::vector<std::size_t> served) {
  Conversation c(host, std::move(stream), jobs);
  co_return co_await c.run(served);
}

}  // namespace twk_core::smtp
