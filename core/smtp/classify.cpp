#include "core/smtp/classify.h"

#include <algorithm>
#include <string>

#include "core/util/unicode.h"

namespace twk_core::smtp {
namespace {

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// An optional "+" and one or more ASCII digits whose value is at most `max`.
std::optional<unsigned> parse_part(std::string_view s, unsigned max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

constexpr Classification by_code(ReplyCategory c) { return {false, c}; }
constexpr Classification by_text(ReplyCategory c) { return {true, c}; }

// The keyword rule for 550, 552 and 553 replies.
Classification text_rule(std::string_view lowered, bool policy) {
  if (policy) return by_text(ReplyCategory::Unclear);
  if (contains_any(lowered, kFullKeywords)) return by_text(ReplyCategory::RecipientFull);
  if (contains_any(lowered, kDisabledKeywords)) return by_text(ReplyCategory::RecipientDisabled);
  if (contains_any(lowered, kMissingKeywords)) return by_text(ReplyCategory::RecipientUnknown);
  return by_text(ReplyCategory::Unclear);
}

// The decision taken by the first enhanced code when it is of class 5; none
// when that code leaves the decision to the text.
std::optional<Classification> first_code_rule(const EnhancedStatus& s, bool policy) {
  switch (s.subject) {
    case 3:
    case 4:
    case 5:
      return by_code(ReplyCategory::Unclear);
    case 1:
      if (s.detail == 1 || s.detail == 6 || s.detail == 10) {
        return by_code(ReplyCategory::RecipientUnknown);
      }
      if (s.detail == 7 || s.detail == 8) return by_code(ReplyCategory::Unclear);
      return std::nullopt;
    case 2:
      if (s.detail == 1) {
        return by_code(policy ? ReplyCategory::Unclear : ReplyCategory::RecipientDisabled);
      }
      if (s.detail == 2) {
        return by_code(policy ? ReplyCategory::Unclear : ReplyCategory::RecipientFull);
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool is_status_separator(char c) {
  switch (c) {
    case '#':
    case '(':
    case ')':
    case '[':
    case ']':
    case '<':
    case '>':
    case ',':
    case ';':
    case ':':
    case '\'':
    case '"':
      return true;
    default:
      return false;
  }
}

std::string_view trim_status_token(std::string_view token) {
  while (!token.empty() && is_status_separator(token.front())) token.remove_prefix(1);
  while (!token.empty() && is_status_separator(token.back())) token.remove_suffix(1);
  return token;
}

std::optional<EnhancedStatus> parse_enhanced_status(std::string_view token) {
  if (!token.empty() && token.back() == '.') token.remove_suffix(1);
  const auto dot1 = token.find('.');
  if (dot1 == std::string_view::npos) return std::nullopt;
  const auto dot2 = token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  if (token.find('.', dot2 + 1) != std::string_view::npos) return std::nullopt;
  const auto klass = parse_part(token.substr(0, dot1), 0xFF);
  const auto subject = parse_part(token.substr(dot1 + 1, dot2 - dot1 - 1), 0xFFFF);
  const auto detail = parse_part(token.substr(dot2 + 1), 0xFFFF);
  if (!klass || !subject || !detail) return std::nullopt;
  if (*klass != 2 && *klass != 4 && *klass != 5) return std::nullopt;
  if (*subject >= 10 || *detail >= 1000) return std::nullopt;
  return EnhancedStatus{static_cast<std::uint8_t>(*klass), static_cast<std::uint16_t>(*subject),
                        static_cast<std::uint16_t>(*detail)};
}

std::vector<EnhancedStatus> find_enhanced_statuses(std::string_view lowered) {
  std::vector<EnhancedStatus> found;
  std::size_t i = 0;
  while (i < lowered.size()) {
    if (const auto ws = util::white_space_at(lowered, i)) {
      i += ws;
      continue;
    }
    std::size_t end = i;
    while (end < lowered.size() && util::white_space_at(lowered, end) == 0) ++end;
    if (auto s = parse_enhanced_status(trim_status_token(lowered.substr(i, end - i)))) {
      found.push_back(*s);
    }
    i = end;
  }
  return found;
}

Classification classify_reply(const SmtpReply& reply) {
  const auto code = reply.code;
  if (code == 250 || code == 251) return by_code(ReplyCategory::RecipientOk);
  if (code == 421) return by_code(ReplyCategory::ServiceUnavailable);
  if (code < 500 || code > 599) return by_code(ReplyCategory::Unclear);

  const std::string lowered = util::ascii_lower(reply.text);
  if (code == 550 && contains(lowered, "as(201806281)")) {
    return by_code(ReplyCategory::RecipientUnknown);
  }
  const auto statuses = find_enhanced_statuses(lowered);
  const bool vetoed = std::any_of(statuses.begin(), statuses.end(), [](const EnhancedStatus& s) {
    return s.klass == 4 || (s.klass == 5 && s.subject == 7);
  });
  if (vetoed) return by_code(ReplyCategory::Unclear);
  const bool policy = contains_any(lowered, kPolicyKeywords);

  if (code == 550 || code == 552 || code == 553) {
    if (!statuses.empty() && statuses.front().klass == 5) {
      if (auto decided = first_code_rule(statuses.front(), policy)) return *decided;
    }
    return text_rule(lowered, policy);
  }
  if (code == 554) {
    if (!policy && contains(lowered, "doesn't have a") && contains(lowered, "account")) {
      return by_text(ReplyCategory::RecipientUnknown);
    }
    return by_code(ReplyCategory::Unclear);
  }
  return by_code(ReplyCategory::Unclear);
}

bool is_too_many_recipients(const SmtpReply& reply) {
  // 552 is the old code for this (RFC 5321, 4.5.3.1.10): read as 452.
  const bool permanent = reply.code == 552;
  if (!permanent && reply.code != 450 && reply.code != 451 && reply.code != 452) return false;
  const std::string lowered = util::ascii_lower(reply.text);
  if (contains(lowered, "too many recipients")) return true;
  const std::uint8_t klass = permanent ? 5 : 4;
  const auto statuses = find_enhanced_statuses(lowered);
  return std::any_of(statuses.begin(), statuses.end(), [klass](const EnhancedStatus& s) {
    return s.klass == klass && s.subject == 5 && s.detail == 3;
  });
}

}  // namespace twk_core::smtp
