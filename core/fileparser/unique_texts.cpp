#include "core/fileparser/unique_texts.h"

#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/fileparser/internal/byte_scan.h"
#include "core/fileparser/hash_index.h"
#include "core/util/handoff.h"
#include "core/util/huge_pages.h"
#include "core/util/unicode.h"

namespace twk_core::fileparser {
namespace {

// Batches in flight between the two threads.
constexpr std::size_t kBatches = 4;
// The index slot of a text is fetched this many texts ahead of its test, so
// that the test does not wait on memory.
constexpr std::size_t kLookahead = 16;

// Texts in the order they came with their keys' hashes, made by whoever
// judges them; or the caller's texts, hashed already. A request for room
// travels with the texts, so that it is met in order too.
struct Batch {
  HashedTexts items;
  const HashedTexts* borrowed = nullptr;
  std::size_t reserve = 0;  // room asked for before these texts, 0 for none

  void clear() {
    items.clear();
    borrowed = nullptr;
    reserve = 0;
  }
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether two texts have the same key: two ASCII texts are compared through
// lower case byte by byte, anything else through the full lower case.
bool same_key(std::string_view a, std::string_view b, std::string& scratch) {
  if (a.size() == b.size()) {
    bool ascii = true;
    for (std::size_t i = 0; i < a.size() && ascii; ++i) {
      ascii = static_cast<unsigned char>(a[i]) < 0x80 && static_cast<unsigned char>(b[i]) < 0x80;
      if (ascii && ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    if (ascii) return true;
  }
  key_into(scratch, a);
  return scratch == util::to_lower_full(b);
}

// The list and its index: each text is judged against the keys kept so far.
class Judge {
 public:
  void reserve(std::size_t texts) {
    if (texts <= list_.size()) return;
    // About the bytes of an address: the text buffer is sized from it. The
    // list is only address space until it is written to, so it gets some room
    // beyond a guess.
    constexpr std::size_t kTextBytes = 32;
    const std::size_t room = texts + texts / 16;
    list_.reserve(room, room * kTextBytes);
    index_.reserve(texts);
  }

  void judge(Batch& b) {
    if (b.reserve != 0) reserve(b.reserve);
    // Every hash before the first test, so that the index slots can be fetched ahead.
    if (b.borrowed == nullptr) {
      for (std::size_t i = 0; i < b.items.size(); ++i) {
        b.items.set_hash(i, HashedTexts::key_hash(b.items.text(i), scratch_));
      }
    }
    const HashedTexts& items = b.borrowed != nullptr ? *b.borrowed : b.items;
    const std::size_t n = items.size();
    for (std::size_t i = 0; i < n && i < kLookahead; ++i) index_.prefetch(items.hash(i));
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kLookahead < n) index_.prefetch(items.hash(i + kLookahead));
      const std::uint64_t h = items.hash(i);
      const std::string_view text = items.text(i);
      if (index_.find(h, [&](std::size_t e) { return same_key(list_[e], text, scratch_); }) != HashIndex::npos) {
        ++repeats_;
        continue;
      }
      list_.push_back(text);
      index_.insert(h, list_.size() - 1);
    }
  }

  UniqueTexts::Unique take() { return {std::move(list_), repeats_}; }

 private:
  util::TextList list_;
  HashIndex index_;
  std::uint64_t repeats_ = 0;
  std::string scratch_;
};

}  // namespace

void key_into(std::string& key, std::string_view text) {
  key.clear();
  if (internal::is_ascii(text)) {
    internal::ascii_lower_append(key, text);
  } else {
    key.append(util::to_lower_full(text));
  }
}


struct UniqueTexts::State {
  Judge judge;
  Batch first;              // the batch being filled until a second thread starts
  Batch* filling = &first;  // the batch being filled
  std::unique_ptr<util::Handoff<Batch>> handoff;
  std::thread worker;
  std::exception_ptr failure;  // the worker's, read once it has ended

  ~State() {
    if (!worker.joinable()) return;
    handoff->stop();
    worker.join();
  }

  // The worker: every queued batch judged in order.
  void work() {
    try {
      while (Batch* b = handoff->take_queued()) {
        judge.judge(*b);
        b->clear();
        handoff->give_back(b);
      }
    } catch (...) {
      failure = std::current_exception();
      handoff->stop();
    }
  }

  // The filled batch goes to the worker (started on the first one); the next
  // is a free one. After a failure of the worker nothing is kept.
  void hand_over() {
    if (!handoff) {
      handoff = std::make_unique<util::Handoff<Batch>>(kBatches);
      worker = std::thread([this] { work(); });
    }
    if (filling == &first) {
      // The first batch, or texts after a failure of the worker.
      Batch* b = handoff->take_free();
      if (b == nullptr) {
        first.clear();
        return;
      }
      std::swap(*b, first);
      filling = b;
    }
    handoff->queue(filling);
    filling = handoff->take_free();
    // The worker failed: texts are dropped until finish() reports it.
    if (filling == nullptr) filling = &first;
  }
};

UniqueTexts::UniqueTexts() : s_(std::make_unique<State>()) {}
UniqueTexts::~UniqueTexts() = default;
UniqueTexts::UniqueTexts(UniqueTexts&&) noexcept = default;
UniqueTexts& UniqueTexts::operator=(UniqueTexts&&) noexcept = default;

// The room is made by whoever judges the batch that carries the request, so
// that the second thread, not the reading one, first touches the memory.
void UniqueTexts::reserve(std::size_t texts) { s_->filling->reserve = std::max(s_->filling->reserve, texts); }

void UniqueTexts::add(std::string_view text) {
  Batch& b = *s_->filling;
  b.items.add(text, 0);
  if (b.items.full()) s_->hand_over();
}

void UniqueTexts::add_hashed(const HashedTexts& texts) {
  if (texts.empty()) return;
  // The texts added before go first, in a batch of their own.
  if (!s_->filling->items.empty()) s_->hand_over();
  s_->filling->borrowed = &texts;
  s_->hand_over();
}

void HashedTexts::reserve(std::size_t texts, std::size_t bytes) {
  util::reserve_advised(entries_, texts);
  util::reserve_advised(texts_, bytes);
}

std::uint64_t HashedTexts::key_hash(std::string_view text, std::string& scratch) {
  key_into(scratch, text);
  return HashIndex::hash(scratch);
}

UniqueTexts::Unique UniqueTexts::finish() && {
  State& s = *s_;
  if (!s.handoff) {
    s.judge.judge(s.first);
    return s.judge.take();
  }
  if (s.filling != &s.first && !s.filling->items.empty()) {
    s.handoff->queue(s.filling);
  } else if (s.filling != &s.first) {
    s.handoff->give_back(s.filling);
  }
  s.filling = &s.first;
  s.handoff->close();
  s.worker.join();
  if (s.failure) std::rethrow_exception(s.failure);
  return s.judge.take();
}

}  // namespace twk_core::fileparser
