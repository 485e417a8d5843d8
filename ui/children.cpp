#include "ui/children.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/diff.h"

namespace twk_ui::detail {

namespace {

// Marks the members of one longest strictly increasing subsequence of `src`
// (entries < 0 are new nodes and never part of it).
std::vector<bool> longest_increasing(const std::vector<std::ptrdiff_t>& src) {
  std::vector<std::size_t> tails;  // index into src of the smallest tail of each length
  std::vector<std::ptrdiff_t> prev(src.size(), -1);
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (src[i] < 0) continue;
    auto it = std::lower_bound(tails.begin(), tails.end(), src[i],
                               [&](std::size_t t, std::ptrdiff_t v) { return src[t] < v; });
    if (it != tails.begin()) prev[i] = static_cast<std::ptrdiff_t>(*(it - 1));
    if (it == tails.end()) {
      tails.push_back(i);
    } else {
      *it = i;
    }
  }
  std::vector<bool> in(src.size(), false);
  if (tails.empty()) return in;
  for (auto i = static_cast<std::ptrdiff_t>(tails.back()); i >= 0; i = prev[static_cast<std::size_t>(i)]) {
    in[static_cast<std::size_t>(i)] = true;
  }
  return in;
}

// The keys a keyed diff matches by: a child's own key, or for a child without
// one a stand-in from its place among the unkeyed ones (so static siblings of
// a keyed list keep their nodes too).
class ListKeys {
 public:
  explicit ListKeys(const std::vector<Node>& list) {
    keys_.reserve(list.size());
    std::size_t unkeyed = 0;
    for (const auto& n : list) {
      if (n.key_value()) {
        keys_.emplace_back(*n.key_value());
      } else {
        keys_.emplace_back(synthetic_.emplace_back(std::string("\0#", 2) + std::to_string(unkeyed++)));
      }
    }
  }
  std::string_view operator[](std::size_t i) const { return keys_[i]; }

 private:
  std::deque<std::string> synthetic_;
  std::vector<std::string_view> keys_;
};

// One keyed diff of a child list: the children both lists begin and end with
// are patched in place, the middle is matched by key.
class KeyedPatch {
 public:
  KeyedPatch(Diff& diff, std::vector<Node>& old, std::vector<Node>& nw, NodeId pdom, Scope* owner)
      : diff_(diff),
        old_(old),
        nw_(nw),
        pdom_(pdom),
        owner_(owner),
        okey_(old),
        nkey_(nw),
        old_end_(old.size()),
        new_end_(nw.size()) {}

  void run(NodeId after) {
    patch_ends();
    const NodeId tail_anchor = new_end_ < nw_.size() ? diff_.first_dom(nw_[new_end_]) : after;
    if (start_ == old_end_) {
      for (std::size_t j = start_; j < new_end_; ++j) diff_.create(nw_[j], pdom_, tail_anchor, owner_);
    } else if (start_ == new_end_) {
      for (std::size_t i = start_; i < old_end_; ++i) diff_.destroy(old_[i], true);
    } else {
      patch_middle(tail_anchor);
    }
  }

 private:
  // For each new child of the middle, the old child with its key (-1: none).
  struct Match {
    std::vector<std::ptrdiff_t> src;
    std::vector<bool> used;  // per old child of the middle
  };

  void patch_ends() {
    while (start_ < old_end_ && start_ < new_end_ && okey_[start_] == nkey_[start_]) {
      diff_.patch(old_[start_], nw_[start_], pdom_, owner_);
      ++start_;
    }
    while (old_end_ > start_ && new_end_ > start_ && okey_[old_end_ - 1] == nkey_[new_end_ - 1]) {
      diff_.patch(old_[old_end_ - 1], nw_[new_end_ - 1], pdom_, owner_);
      --old_end_;
      --new_end_;
    }
  }

  // The middle: match by key, drop what is gone, patch what stays, then place.
  void patch_middle(NodeId tail_anchor) {
    const Match m = match_keys();
    for (std::size_t i = start_; i < old_end_; ++i) {
      if (!m.used[i - start_]) diff_.destroy(old_[i], true);
    }
    for (std::size_t j = start_; j < new_end_; ++j) {
      if (m.src[j - start_] >= 0) diff_.patch(old_[static_cast<std::size_t>(m.src[j - start_])], nw_[j], pdom_, owner_);
    }
    place(m.src, tail_anchor);
  }

  Match match_keys() const {
    std::unordered_map<std::string_view, std::size_t> old_index;
    old_index.reserve(old_end_ - start_);
    for (std::size_t i = start_; i < old_end_; ++i) old_index.emplace(okey_[i], i);
    Match m{std::vector<std::ptrdiff_t>(new_end_ - start_, -1), std::vector<bool>(old_end_ - start_, false)};
    for (std::size_t j = start_; j < new_end_; ++j) {
      auto it = old_index.find(nkey_[j]);
      if (it == old_index.end() || m.used[it->second - start_]) continue;  // new, or a repeated key
      m.used[it->second - start_] = true;
      m.src[j - start_] = static_cast<std::ptrdiff_t>(it->second);
    }
    return m;
  }

  // Right to left, so that each child's anchor is already in place: new
  // children are created, and only those outside the longest run already in
  // order move.
  void place(const std::vector<std::ptrdiff_t>& src, NodeId anchor) {
    const auto stay = longest_increasing(src);
    for (std::size_t j = new_end_; j-- > start_;) {
      if (src[j - start_] < 0) {
        diff_.create(nw_[j], pdom_, anchor, owner_);
      } else if (!stay[j - start_]) {
        diff_.move_dom(nw_[j], pdom_, anchor);
      }
      anchor = diff_.first_dom(nw_[j]);
    }
  }

  Diff& diff_;
  std::vector<Node>& old_;
  std::vector<Node>& nw_;
  NodeId pdom_;
  Scope* owner_;
  const ListKeys okey_;
  const ListKeys nkey_;
  std::size_t start_ = 0;
  std::size_t old_end_;
  std::size_t new_end_;
};

}  // namespace

void patch_children(Diff& diff, std::vector<Node>& old, std::vector<Node>& nw, NodeId pdom, NodeId after,
                    Scope* owner) {
  if (old.empty() && nw.empty()) return;
  auto any_keyed = [](const std::vector<Node>& list) {
    return std::any_of(list.begin(), list.end(), [](const Node& n) { return n.key_value().has_value(); });
  };
  if (!old.empty() && !nw.empty() && (any_keyed(old) || any_keyed(nw))) {
    KeyedPatch(diff, old, nw, pdom, owner).run(after);
    return;
  }
  const std::size_t common = std::min(old.size(), nw.size());
  for (std::size_t i = 0; i < common; ++i) diff.patch(old[i], nw[i], pdom, owner);
  for (std::size_t i = common; i < nw.size(); ++i) diff.create(nw[i], pdom, after, owner);
  for (std::size_t i = common; i < old.size(); ++i) diff.destroy(old[i], true);
}

}  // namespace twk_ui::detail
