/*
 * Turns invalid records into the "Why addresses bounced" section and into the check notes shown
 * beside it. group_reasons counts records by exact reason text and orders the counts. reason_lines
 * gives each count a one-decimal share of a total. reason_rows and reasons_list render those lines
 * as a definition list, where each row has a label, a count, a percent text and a scaled bar. The
 * note builders return nullopt when they have nothing to say, so callers can gather only the notes
 * that exist.
 */
#include "desktop/components/views/results/reasons.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/util/decimal.h"
#include "core/util/text.h"

namespace twk_desktop::components::views::results {

using twk_core::engine::EmailResult;
using twk_core::engine::MailboxStats;
using twk_core::util::format_count;
using twk_ui::h;
using twk_ui::Node;

std::vector<ReasonCount> group_reasons(std::span<const std::span<const EmailResult>> invalid_lists) {
  // Counted by hash, then ordered: the same result as an ordered map sorted
  // stably by count, at a fraction of the comparisons for long lists.
  std::unordered_map<std::string_view, std::uint64_t> counts;
  for (const auto& list : invalid_lists) {
    for (const EmailResult& r : list) ++counts[r.reason];
  }
  std::vector<ReasonCount> out;
  out.reserve(counts.size());
  for (const auto& [reason, count] : counts) out.push_back({std::string(reason), count});
  // Equal counts are ordered by text, so the result does not depend on the hash map's iteration
  // order. For example, two reasons counted 2 each come out in byte order, with "Hard…" before
  // "hard…".
  std::sort(out.begin(), out.end(), [](const ReasonCount& a, const ReasonCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.reason < b.reason;  // std::string compares bytes as unsigned char
  });
  return out;
}

std::vector<ReasonCount> group_reasons(std::span<const EmailResult> invalid) {
  // Wraps the one span in a one-element array, so single-list callers share the counting and
  // ordering of the multi-list overload.
  const std::span<const EmailResult> one[] = {invalid};
  return group_reasons(std::span<const std::span<const EmailResult>>(one));
}

std::vector<ReasonLine> reason_lines(const std::vector<ReasonCount>& counts, std::uint64_t total) {
  std::vector<ReasonLine> lines;
  lines.reserve(counts.size());
  for (const ReasonCount& c : counts) {
    double pct = 0;
    if (total != 0) {
      // Scales to tenths of a percent, rounds half away from zero, then divides back down. For
      // example, 1/3 gives 333.33…, which rounds to 333 and yields 33.3. A tiny share such as
      // 1/20001 rounds to 0.
      pct = std::round(static_cast<double>(c.count) / static_cast<double>(total) * 100.0 * 10.0) / 10.0;
    }
    lines.push_back({c.reason, c.count, pct});
  }
  return lines;
}

std::string_view reason_label(std::string_view reason) {
  constexpr std::string_view kHard = "Hard bounce - ";
  constexpr std::string_view kSoft = "Soft bounce - ";
  // Both prefixes are 14 bytes long, so kHard.size() strips either one. The match is
  // case-sensitive, so "hard bounce - x" is returned unchanged.
  if (reason.starts_with(kHard) || reason.starts_with(kSoft)) return reason.substr(kHard.size());
  return reason;
}

std::string reason_pct_text(const ReasonLine& line) {
  // Any non-zero count whose share is below 1 shows "<1%". This includes a share that rounded down
  // to 0, such as 1 of 20001. A zero count with a zero share prints "0%".
  if (line.count != 0 && line.pct < 1.0) return "<1%";
  // nearbyint rounds in the current mode, which is to nearest with ties to even.
  return std::to_string(static_cast<long long>(std::nearbyint(line.pct))) + "%";
}

std::vector<Node> reason_rows(const std::vector<ReasonLine>& lines) {
  std::vector<Node> rows;
  rows.reserve(lines.size());
  for (const ReasonLine& line : lines) {
    // The dt shows the shortened label and keeps the full reason in its title. The bar's scale is
    // pct/100 formatted by shortest_fixed, so it follows the one-decimal share and not the exact
    // ratio. For example, 1234/1235 gives 99.9 and a scale of about 0.999, while the text reads
    // "100%".
    rows.push_back(
        h("div")
            .cls("reasons__row")
            .child(h("dt").cls("reasons__label").attr("title", line.reason).text(std::string(reason_label(line.reason))))
            .child(h("dd").cls("reasons__count").text(format_count(line.count)))
            .child(h("dd").cls("reasons__pct").text(reason_pct_text(line)))
            .child(h("dd")
                       .cls("reasons__bar")
                       .attr("aria-hidden", "true")
                       .child(h("span").style("transform: scaleX(" + twk_core::util::shortest_fixed(line.pct / 100.0) +
                                              ");"))));
  }
  return rows;
}

namespace {

// Names what the count is (failed domain lookups), as the warning note does,
// so that it does not read as the mailbox check's "couldn't be checked".
std::string nothing_bounced_text(std::uint64_t dns_failed) {
  if (dns_failed == 0) return "Nothing bounced. Every address passed.";
  // Chooses singular or plural from the count; format_count supplies digit grouping such as
  // "1,204".
  return "Nothing bounced. The domain lookup failed for " + format_count(dns_failed) +
         (dns_failed == 1 ? " address." : " addresses.");
}

}  // namespace

Node reasons_list(const std::vector<ReasonLine>& lines, std::uint64_t dns_failed) {
  Node section = h("div").cls("reasons").child(h("h2").cls("type-heading").text("Why addresses bounced"));
  // dns_failed is used only when there are no bounce lines. With bounces, the list is shown and
  // the failed lookups are left to dns_failure_note.
  if (lines.empty()) {
    section.child(h("p").cls("type-caption").text(nothing_bounced_text(dns_failed)));
  } else {
    section.child(h("dl").cls("reasons__list").children(reason_rows(lines)));
  }
  return section;
}

std::optional<SmtpNote> dns_failure_note(std::uint64_t dns_failed) {
  if (dns_failed == 0) return std::nullopt;
  // Always marked as a warning (true), with the count phrased in singular or plural.
  return SmtpNote{format_count(dns_failed) + (dns_failed == 1 ? " address was" : " addresses were") +
                      " kept without a check: the domain lookup failed. Check your internet connection and run the "
                      "list again.",
                  true};
}

std::optional<SmtpNote> smtp_note(const std::optional<MailboxStats>& stats) {
  if (!stats) return std::nullopt;
  // A blocked port 25 takes precedence: the warning is returned even when the counts are non-zero.
  if (stats->port25_blocked) {
    return SmtpNote{
        "Mailbox check skipped: this network blocks outgoing port 25, so these results use format and DNS checks "
        "only.",
        true};
  }
  std::vector<std::string> parts;
  // Zero counts are left out, so only the non-empty categories are named, in the order of the
  // calls below.
  auto add = [&parts](std::uint64_t n, const char* what) {
    if (n != 0) parts.push_back(format_count(n) + what);
  };
  add(stats->confirmed, " confirmed");
  add(stats->rejected, " rejected");
  add(stats->catch_all, " on catch-all domains");
  // Inconclusive and skipped addresses are reported together as one "couldn't be checked" figure.
  // For example, 30 + 10 reads as "40 couldn't be checked".
  add(stats->inconclusive + stats->skipped, " couldn't be checked");
  // Every count is zero and the port is not blocked, so no note is produced.
  if (parts.empty()) return std::nullopt;
  std::string text = "Mailbox check: ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) text += ", ";
    text += parts[i];
  }
  text += ".";
  return SmtpNote{std::move(text), false};
}

}  // namespace twk_desktop::components::views::results
