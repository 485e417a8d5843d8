#pragma once
// TaskSet: children of one task, run on the parent's executor (its strand, so
// they share the parent's state without locks). next() yields their results in
// completion order (try_next() only what is already there) and rethrows what
// escaped a child; dropping the set aborts every child that has not finished.
// A set given its owner's cancellation state starts no child once the owner is
// aborted: a child starts at once, inside spawn(), and the owner itself would
// only stop at its next wait. Given the owner's AbortFlag too, it starts none
// from the moment the abort is asked for, before it has reached the owner.
#include <cstddef>
#include <exception>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "core/runtime/channel.h"
#include "core/runtime/checkpoint.h"
#include "core/runtime/spawn.h"

namespace twk_core::runtime {

template <class T>
class TaskSet {
  static_assert(!std::is_void_v<T>, "use TaskSet<std::monostate> for void children");

  struct Done {
    std::uint64_t id;
    std::optional<T> value;
    std::exception_ptr error;
  };

 public:
  explicit TaskSet(Executor ex) : TaskSet(std::move(ex), asio::cancellation_state()) {}
  // The children of the task whose cancellation state `owner` is (and whose
  // abort flag `owner_flag` is).
  TaskSet(Executor ex, asio::cancellation_state owner, AbortFlag owner_flag = {})
      : ex_(std::move(ex)), owner_(std::move(owner)), owner_flag_(std::move(owner_flag)) {
    auto [tx, rx] = unbounded_channel<Done>();
    tx_ = std::move(tx);
    rx_ = std::move(rx);
  }
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { abort_all(); }

  // Throws the cancellation instead once the owner has been aborted.
  void spawn(Task<T> child) {
    stop_if_aborted(owner_);
    stop_if_aborted(owner_flag_);
    const std::uint64_t id = next_id_++;
    auto wrapped = [](Task<T> c, UnboundedSender<Done> out, std::uint64_t child_id) -> Task<void> {
      Done d{child_id, std::nullopt, nullptr};
      try {
        d.value.emplace(co_await std::move(c));
      } catch (...) {
        d.error = std::current_exception();
      }
      out.send(std::move(d));
    };
    auto handle = spawn_on(ex_, wrapped(std::move(child), tx_, id));
    running_.emplace(id, handle.abort_handle());
  }

  // Unfinished children.
  std::size_t size() const { return running_.size(); }
  bool empty() const { return running_.empty(); }

  // The next child result, or nullopt when no child is left.
  Task<std::optional<T>> next() {
    while (!running_.empty()) {
      auto d = co_await rx_.recv();
      if (!d) break;
      if (auto v = take(std::move(*d))) co_return v;
    }
    co_return std::nullopt;
  }

  // A finished child's result if one is already there, without waiting (so a
  // caller can prefer one kind of ready result over another); nullopt otherwise.
  std::optional<T> try_next() {
    while (!running_.empty()) {
      auto d = rx_.try_recv();
      if (!d) return std::nullopt;
      if (auto v = take(std::move(*d))) return v;
    }
    return std::nullopt;
  }

  void abort_all() {
    for (auto& [id, h] : running_) h.abort();
    running_.clear();
  }

 private:
  // Results of children aborted by abort_all() are stale and skipped.
  std::optional<T> take(Done d) {
    if (running_.erase(d.id) == 0) return std::nullopt;
    if (d.error) std::rethrow_exception(d.error);
    return std::move(d.value);
  }

  Executor ex_;
  asio::cancellation_state owner_;
  AbortFlag owner_flag_;
  UnboundedSender<Done> tx_;
  UnboundedReceiver<Done> rx_;
  std::map<std::uint64_t, AbortHandle> running_;
  std::uint64_t next_id_ = 0;
};

}  // namespace twk_core::runtime
