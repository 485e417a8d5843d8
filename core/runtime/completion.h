#pragma once
// Completion: one pending wait of a toolkit primitive. It may be completed from
// any thread, exactly once, either by the primitive or by the waiter's
// cancellation; the handler always runs on the waiter's own executor.
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution/relationship.hpp>
#include <boost/asio/prefer.hpp>

#include "core/runtime/asio.h"

namespace twk_core::runtime::detail {

template <class... Args>
class Completion : public std::enable_shared_from_this<Completion<Args...>> {
 public:
  using Signature = void(error_code, Args...);
  using Handler = asio::any_completion_handler<Signature>;

  // First caller wins: the primitive may hand its value only after a claim.
  bool claim() {
    std::lock_guard lock(mutex_);
    if (done_) return false;
    done_ = true;
    return true;
  }

  // Delivers a claimed completion on the waiter's executor.
  void deliver(error_code ec, Args... args) {
    std::optional<Handler> taken;
    Executor ex;
    asio::cancellation_slot slot;
    {
      std::lock_guard lock(mutex_);
      if (!handler_) return;
      taken.emplace(std::move(*handler_));
      handler_.reset();
      ex = std::move(executor_);
      slot = slot_;
    }
    // Posted as a continuation: when the completing side runs on a thread of
    // the waiter's runtime, the waiter resumes on that thread after it instead
    // of waking another one (a wake-up costs more than the wait it ends).
    // The post goes through an executor that counts no work; the counting one
    // travels inside the handler and is let go where the handler runs. Once
    // posted, the handler may run and its owner end the waiter's io_context at
    // once: this thread must not touch that context again.
    const Executor untracked = asio::prefer(ex, asio::execution::outstanding_work.untracked,
                                            asio::execution::relationship.continuation);
    asio::post(untracked, [h = std::move(*taken), slot, ec, tup = std::make_tuple(std::move(args)...),
                           work = std::move(ex)]() mutable {
      if (slot.is_connected()) slot.clear();
      std::apply([&](auto&&... a) { std::move(h)(ec, std::move(a)...); }, std::move(tup));
    });
  }

  bool complete(error_code ec, Args... args) {
    if (!claim()) return false;
    deliver(ec, std::move(args)...);
    return true;
  }

  bool done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }

  // Called once at initiation with the waiter's handler.
  template <class H>
  void init(H&& handler, const Executor& fallback) {
    auto ex = asio::get_associated_executor(handler, fallback);
    slot_ = asio::get_associated_cancellation_slot(handler);
    executor_ = asio::prefer(Executor(ex), asio::execution::outstanding_work.tracked);
    // Emplaced, never move-assigned: this Asio's any_completion_handler move
    // assignment copies from an lvalue and recurses.
    handler_.emplace(std::forward<H>(handler));
    if (slot_.is_connected()) {
      std::weak_ptr<Completion> weak = this->shared_from_this();
      slot_.assign([weak](asio::cancellation_type) {
        if (auto self = weak.lock()) self->complete(asio::error::operation_aborted, Args{}...);
      });
    }
  }

 private:
  mutable std::mutex mutex_;
  bool done_ = false;
  std::optional<Handler> handler_;
  Executor executor_;
  asio::cancellation_slot slot_;
};

// Starts an asynchronous wait: `reg` receives the Completion and either keeps it
// for later or completes it at once. Completes with operation_aborted when the
// waiter is cancelled first.
template <class... Args, class Register, class Token>
auto async_wait(Executor fallback, Register reg, Token&& token) {
  return asio::async_initiate<Token, void(error_code, Args...)>(
      [fallback = std::move(fallback), reg = std::move(reg)](auto handler) mutable {
        auto c = std::make_shared<Completion<Args...>>();
        c->init(std::move(handler), fallback);
        reg(std::move(c));
      },
      token);
}

}  // namespace twk_core::runtime::detail
