#pragma once
// Tick: the progress message of a check run, sent over an unbounded channel:
// Progress messages with growing `done`, then (after the outcome was delivered
// on the run's one-shot channel) one Finished.
#include <cstdint>
#include <variant>

namespace twk_desktop::components::views::processing {

struct Tick {
  struct Progress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
  };
  struct Finished {
    friend bool operator==(const Finished&, const Finished&) = default;
  };

  std::variant<Progress, Finished> kind;

  static Tick progress(std::uint64_t done, std::uint64_t total) { return Tick{Progress{done, total}}; }
  static Tick finished() { return Tick{Finished{}}; }

  const Progress* as_progress() const { return std::get_if<Progress>(&kind); }
  bool is_finished() const { return std::holds_alternative<Finished>(kind); }

  friend bool operator==(const Tick&, const Tick&) = default;
};

}  // namespace twk_desktop::components::views::processing
