#include "core/fileparser/unique_texts.h"

#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/fileparser/byte_scan.h"
#include "core/fileparser/hash_index.h"
#include "core/util/handoff.h"
#include "core/util/unicode.h"

namespace twk_core::fileparser {
namespace {

// A batch is handed over at this many texts, or this many bytes of them.
constexpr std::size_t kBatchTexts = 8192;
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
// Batches in flight between the two threads.
constexpr std::size_t kBatches = 4;
// The index slot of a text is fetched this many texts ahead of its test, so
// that the test does not wait on memory.
constexpr std::size_t kLookahead = 16;

// Texts in the order they came, and (made by whoever judges them) their keys
// and the keys' hashes; a request for room travels with the texts, so that it
// is met in order too.
struct Batch {
  struct Entry {
    std::uint64_t hash;
    std::size_t text_end;
    std::size_t key_end;
  };
  std::string texts;
  std::string keys;
  std::vector<Entry> entries;
  std::size_t reserve = 0;  // room asked for before these texts, 0 for none

  std::string_view text(std::size_t i) const { return slice(texts, i == 0 ? 0 : entries[i - 1].text_end, entries[i].text_end); }
  std::string_view key(std::size_t i) const { return slice(keys, i == 0 ? 0 : entries[i - 1].key_end, entries[i].key_end); }
  bool full() const { return entries.size() >= kBatchTexts || texts.size() >= kBatchBytes; }
  void clear() {
    texts.clear();
    keys.clear();
    entries.clear();
    reserve = 0;
  }

 private:
  static std::string_view slice(const std::string& s, std::size_t begin, std::size_t end) {
    return std::string_view(s).substr(begin, end - begin);
  }
};

// Whether a kept text has this key: ASCII is compared through lower case byte
// by byte, anything else through its full lower case.
bool same_key(std::string_view entry, std::string_view key) {
  if (entry.size() == key.size()) {
    bool ascii = true;
    for (std::size_t i = 0; i < key.size() && ascii; ++i) {
      const auto c = static_cast<unsigned char>(entry[i]);
      ascii = c < 0x80;
      const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : entry[i];
      if (ascii && lower != key[i]) return false;
    }
    if (ascii) return true;
  }
  return util::to_lower_full(entry) == key;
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
    make_keys(b);
    const std::size_t n = b.entries.size();
    for (std::size_t i = 0; i < n && i < kLookahead; ++i) index_.prefetch(b.entries[i].hash);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kLookahead < n) index_.prefetch(b.entries[i + kLookahead].hash);
      const std::uint64_t h = b.entries[i].hash;
      const std::string_view key = b.key(i);
      if (index_.find(h, [&](std::size_t e) { return same_key(list_[e], key); }) != HashIndex::npos) {
        ++repeats_;
        continue;
      }
      list_.push_back(b.text(i));
      index_.insert(h, list_.size() - 1);
    }
  }

  UniqueTexts::Unique take() { return {std::move(list_), repeats_}; }

 private:
  // Each text's key and its hash, all before the first test, so that the
  // index slots can be fetched ahead.
  static void make_keys(Batch& b) {
    b.keys.clear();
    for (std::size_t i = 0; i < b.entries.size(); ++i) {
      const std::string_view text = b.text(i);
      const std::size_t key_begin = b.keys.size();
      if (byte_scan::is_ascii(text)) {
        byte_scan::ascii_lower_append(b.keys, text);
      } else {
        b.keys.append(util::to_lower_full(text));
      }
      b.entries[i].key_end = b.keys.size();
      b.entries[i].hash = HashIndex::hash(std::string_view(b.keys).substr(key_begin));
    }
  }

  util::TextList list_;
  HashIndex index_;
  std::uint64_t repeats_ = 0;
};

}  // namespace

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
  b.texts.append(text);
  b.entries.push_back({0, b.texts.size(), 0});
  if (b.full()) s_->hand_over();
}

UniqueTexts::Unique UniqueTexts::finish() && {
  State& s = *s_;
  if (!s.handoff) {
    s.judge.judge(s.first);
    return s.judge.take();
  }
  if (s.filling != &s.first && !s.filling->entries.empty()) {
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
