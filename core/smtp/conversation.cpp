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
    co_return co_await finish(SessionEnd::Finished);
  }

 private:
  Task<Outcome> quit(SessionEnd end) { co_return co_await end_with_quit(conn_, end); }

  Task<Outcome> quit_for_code(std::uint16_t code) { co_return co_await quit(session_end_for_code(code)); }

  // A normal end: the unvouched refusals are settled first, then QUIT.
  Task<Outcome> finish(SessionEnd end) {
    if (auto ended = co_await settle()) co_return std::move(*ended);
    co_return co_await quit(end);
  }

  // Unvouched refusals left when the conversation is about to end: the
  // server may have begun refusing everyone after its last acceptance, so it
  // is asked once more about an earlier acceptance. Where nothing was
  // accepted that could be asked, they stand.
  Task<Step> settle() {
    if (evidence_.unasked() == 0) co_return std::nullopt;  // none, or asked about already
    auto again = retest_address(std::nullopt);
    if (!again) {
      evidence_.stand();
      co_return std::nullopt;
    }
    co_return co_await retest(std::move(again));
  }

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
    if (non_accepted_ >= rejection_limit_) co_return co_await finish(SessionEnd::Reconnect);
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

    for (;;) {
      if (non_accepted_ >= rejection_limit_) break;
      skip_unsafe_addresses(job);
      if (job.next_address >= addresses.size()) break;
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
        if (!tally.first_accepted) tally.first_accepted = index;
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
      if (job.catch_all == 0) weigh(job, index, c.category);
      if (deferred_streak > 2) co_return co_await quit(SessionEnd::Temporary);
      if (unclear_streak > 2) co_return co_await quit(SessionEnd::Permanent);
      if (asked >= kMaxRecipientsPerTransaction) break;
    }
    // A full transaction cannot take the re-test: its refusals wait for the
    // next transaction's answers.
    if (tally.full || job.catch_all != 0 || !evidence_.retest_due()) co_return std::nullopt;
    std::optional<std::string> first;
    if (tally.first_accepted && *tally.first_accepted < addresses.size()) first = addresses[*tally.first_accepted];
    co_return co_await retest(retest_address(std::move(first)));
  }

  // What an answer of a job that is not catch-all shows about the refusals.
  void weigh(JobState& job, std::size_t index, ReplyCategory category) {
    if (category == ReplyCategory::RecipientOk) {
      const std::string& address = job.job->addresses[index];
      last_accepted_ = address;
      host_.record_accepted(job.job->domain, address);
      evidence_.vouched();
    } else if (is_rejection(category)) {
      evidence_.refused(job, index);
    }
  }

  // The address the re-test asks: one the server accepted before the
  // unvouched refusals, so that its answer tells whether the server still
  // answers per mailbox. The transaction's first acceptance, else the
  // conversation's most recent one, else one accepted earlier in the run on
  // a domain of the refusals.
  std::optional<std::string> retest_address(std::optional<std::string> first_of_transaction) const {
    if (first_of_transaction) return first_of_transaction;
    if (last_accepted_) return last_accepted_;
    for (const JobState* job : evidence_.jobs()) {
      if (auto a = host_.accepted_address(job->job->domain)) return a;
    }
    return std::nullopt;
  }

  // Asks an earlier acceptance again. Accepted: the refusals are evidence.
  // Refused: the server has begun refusing everyone. A deferral or "too many
  // recipients" settles nothing; a 421 ends the session.
  Task<Step> retest(std::optional<std::string> again) {
    if (!again) co_return std::nullopt;
    auto r = co_await send_command(conn_, "RCPT TO:<" + *again + ">");
    if (!r) co_return Outcome(r.error());
    const auto c = classify_reply(*r);
    if (c.category == ReplyCategory::ServiceUnavailable) co_return Outcome(SessionEnd::Temporary);
    if (c.category == ReplyCategory::RecipientOk) {
      evidence_.vouched();
    } else if (is_too_many_recipients(*r) || is_4xx(r->code)) {
      evidence_.doubted();
    } else {
      evidence_.switched();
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
  // any transaction of this conversation.
  std::optional<std::string> last_accepted_;
  RefusalEvidence evidence_;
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
