#include "tests/support/mailbox_oracle.h"

#include "core/records/records.h"
#include "core/util/unicode.h"

namespace twk_test {

std::set<std::string> vouched_refusals(const std::vector<SessionLog>& sessions) {
  std::set<std::string> out;
  for (const auto& s : sessions) {
    // Walking backwards, a refusal is vouched for once a 250 has been seen.
    bool accepted_later = false;
    for (auto it = s.rcpts.rbegin(); it != s.rcpts.rend(); ++it) {
      if (it->answer == RcptAnswer::Accepted) accepted_later = true;
      if (it->answer == RcptAnswer::HonestRefusal && accepted_later) {
        out.insert(twk_core::util::ascii_lower(it->address));
      }
    }
  }
  return out;
}

std::string OracleReport::figures() const {
  return "bad " + std::to_string(bad) + ", caught " + std::to_string(caught) + ", vouched " +
         std::to_string(vouched) + ", good invalid " + std::to_string(good_invalid);
}

OracleReport judge(const std::vector<ListAddress>& list, const std::set<std::string>& vouched,
                   const std::map<std::string, std::string>& reasons) {
  OracleReport r;
  for (const auto& a : list) {
    const std::string key = twk_core::util::ascii_lower(a.address);
    const auto it = reasons.find(key);
    const std::string reason = it == reasons.end() ? std::string() : it->second;
    if (a.exists) {
      if (!reason.empty()) {
        ++r.good_invalid;
        r.good_marked_invalid.push_back(a.address + ": " + reason);
      }
      continue;
    }
    ++r.bad;
    const bool caught = reason == twk_core::engine::reason::kMailboxDoesNotExist;
    if (caught) ++r.caught;
    if (vouched.count(key) == 0) continue;
    ++r.vouched;
    if (!caught) r.vouched_missed.push_back(a.address + ": " + (reason.empty() ? "kept" : reason));
  }
  return r;
}

std::string describe_sessions(const std::vector<SessionLog>& sessions) {
  std::string out;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    out += "session " + std::to_string(i + 1) + ":";
    for (const auto& r : sessions[i].rcpts) {
      const std::string code = r.reply.size() >= 3 ? r.reply.substr(0, 3) : "-";
      out += " " + r.address + "=" + answer_name(r.answer) + "(" + code + ")";
    }
    if (sessions[i].closed_by_server) out += " [closed by the server]";
    out += "\n";
  }
  return out;
}

}  // namespace twk_test
