#pragma once
// Receiver: the receiving handle of the channel and the oneshot. The shared
// state says how a waiter takes a value (`take_or_wait`) and what closing the
// receiving side means (`close_receiver`); the handle closes when it goes away.
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/system_executor.hpp>

#include "core/runtime/completion.h"

namespace twk_core::runtime::detail {

template <class T, class State>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<State> st) : st_(std::move(st)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      st_ = std::move(o.st_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // The next value, or nullopt once nothing more can come.
  template <class Token = asio::use_awaitable_t<Executor>>
  auto async_recv(Token&& token = {}) {
    auto st = st_;
    return async_wait<std::optional<T>>(
        asio::system_executor(),
        [st](std::shared_ptr<Completion<std::optional<T>>> c) {
          if (st) {
            st->take_or_wait(std::move(c));
          } else {
            c->complete({}, std::nullopt);
          }
        },
        std::forward<Token>(token));
  }

  Task<std::optional<T>> recv() { co_return co_await async_recv(asio::use_awaitable_t<Executor>{}); }

  void close() {
    if (st_) st_->close_receiver();
  }

  explicit operator bool() const { return st_ != nullptr; }

 protected:
  std::shared_ptr<State> st_;
};

}  // namespace twk_core::runtime::detail
