/*
 * Judges a mailbox check's verdicts against what the rule-driven server's session logs show.
 * vouched_refusals walks each session's RCPT records backwards and collects the honestly refused
 * addresses that a later vouching 250 of the same message backs. judge then compares each list
 * address's verdict with whether it exists and with that set, counting into an OracleReport.
 * Reports from several runs add up with +=. Addresses are ASCII lower-cased on both sides, so the
 * set and map lookups ignore case.
 */
#include "tests/support/mailbox_oracle.h"

#include "core/records/records.h"
#include "core/util/unicode.h"

namespace twk_test {

bool is_postmaster_address(const std::string& address) {
  // Without an '@', rfind gives npos and substr(0, npos) takes the whole text, so a bare
  // "Postmaster" also counts.
  const auto at = address.rfind('@');
  return twk_core::util::ascii_lower(address.substr(0, at)) == "postmaster";
}

namespace {

// A 250 that shows the server still looked mailboxes up, and that the client saw.
bool vouches(const SessionLog& log, const RcptRecord& r) {
  // AcceptedByRule replies (catch-all domains, postmaster_first) never vouch, since only Accepted
  // passes this test.
  return r.answer == RcptAnswer::Accepted && !is_postmaster_address(r.address) && client_read(log, r);
}

}  // namespace

std::set<std::string> vouched_refusals(const std::vector<SessionLog>& sessions) {
  std::set<std::string> out;
  for (const auto& s : sessions) {
    // Walking backwards, a refusal is vouched for once a vouching 250 of its
    // message has been seen.
    std::optional<std::size_t> vouched_message;
    for (auto it = s.rcpts.rbegin(); it != s.rcpts.rend(); ++it) {
      // Records come in message order, so the last vouch seen walking back belongs to the nearest
      // later message.
      if (vouches(s, *it)) vouched_message = it->message;
      if (it->answer == RcptAnswer::HonestRefusal && vouched_message == it->message) {
        out.insert(twk_core::util::ascii_lower(it->address));
      }
    }
  }
  return out;
}

Verdict verdict_of(twk_core::engine::MailboxStatus status) {
  using S = twk_core::engine::MailboxStatus;
  const auto label = twk_core::engine::mailbox_status_label(status);
  // A status with a non-empty label both marks the address invalid and counts as checked. A status
  // with an empty label, other than Accepted or CatchAll, leaves it kept and unchecked.
  const bool checked = status == S::Accepted || status == S::CatchAll || !label.empty();
  return {std::string(label), checked};
}

std::string OracleReport::figures() const {
  return "bad " + std::to_string(bad) + ", caught " + std::to_string(caught) + ", vouched " +
         std::to_string(vouched) + ", good invalid " + std::to_string(good_invalid) + ", good unchecked " +
         std::to_string(good_unchecked);
}

// Sums the counts and appends the other report's lists after this one's.
OracleReport& OracleReport::operator+=(const OracleReport& o) {
  bad += o.bad;
  caught += o.caught;
  vouched += o.vouched;
  good_invalid += o.good_invalid;
  good_unchecked += o.good_unchecked;
  good_marked_invalid.insert(good_marked_invalid.end(), o.good_marked_invalid.begin(), o.good_marked_invalid.end());
  vouched_missed.insert(vouched_missed.end(), o.vouched_missed.begin(), o.vouched_missed.end());
  return *this;
}

OracleReport judge(const std::vector<ListAddress>& list, const std::set<std::string>& vouched,
                   const std::map<std::string, Verdict>& verdicts) {
  OracleReport r;
  for (const auto& a : list) {
    const std::string key = twk_core::util::ascii_lower(a.address);
    const auto it = verdicts.find(key);
    // An address absent from the map gets an empty, unchecked verdict, so it reads as kept without
    // an answer.
    const Verdict verdict = it == verdicts.end() ? Verdict{} : it->second;
    if (a.exists) {
      if (!verdict.reason.empty()) {
        ++r.good_invalid;
        r.good_marked_invalid.push_back(a.address + ": " + verdict.reason);
      } else if (!verdict.checked) {
        ++r.good_unchecked;
      }
      continue;
    }
    ++r.bad;
    // Only the exact reason counts as caught. An unknown mailbox that ended invalid for any other
    // reason is bad but not caught.
    const bool caught = verdict.reason == twk_core::engine::reason::kMailboxDoesNotExist;
    if (caught) ++r.caught;
    if (vouched.count(key) == 0) continue;
    ++r.vouched;
    // A vouched address missed by any other reason lists that reason; one that stayed kept lists
    // "kept".
    if (!caught) r.vouched_missed.push_back(a.address + ": " + (verdict.reason.empty() ? "kept" : verdict.reason));
  }
  return r;
}

std::string describe_sessions(const std::vector<SessionLog>& sessions) {
  std::string out;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    out += "session " + std::to_string(i + 1) + ":";
    // Starts at 0, so records made before any MAIL get no separator, while the first message
    // (numbered from 1) opens with " |".
    std::size_t message = 0;
    for (const auto& r : sessions[i].rcpts) {
      if (r.message != message) {
        message = r.message;
        out += " |";
      }
      // Records without a reply, such as ones answered None, show "-" instead of a code.
      const std::string code = r.reply.size() >= 3 ? r.reply.substr(0, 3) : "-";
      out += " " + r.address + "=" + answer_name(r.answer) + "(" + code + ")";
      if (!client_read(sessions[i], r)) out += "[unread]";
    }
    if (sessions[i].closed_by_server) out += " [closed by the server]";
    out += "\n";
  }
  return out;
}

}  // namespace twk_test
