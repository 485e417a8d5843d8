#pragma once
// SignalRecorder: keeps a copy of a signal's value after every single write,
// as it happens (render passes batch writes; this does not); WriteOrder keeps
// the order in which several signals were written. Interface thread only,
// like the signals themselves.
#include <memory>
#include <string>
#include <vector>

#include "ui/scope.h"
#include "ui/signal.h"

namespace twk_test {

template <class T>
class SignalRecorder {
 public:
  explicit SignalRecorder(twk_ui::Signal<T> signal)
      : watcher_(std::make_shared<Watcher>(std::move(signal))) {
    watcher_->subscribe();
  }

  // One entry per write since the recorder was made, oldest first.
  const std::vector<T>& writes() const { return watcher_->values; }
  void clear() { watcher_->values.clear(); }

 private:
  struct Watcher final : twk_ui::detail::Observer, std::enable_shared_from_this<Watcher> {
    explicit Watcher(twk_ui::Signal<T> s) : signal(std::move(s)) {}
    void notify() override {
      values.push_back(signal.peek());
      subscribe();  // a write ends every subscription
    }
    void subscribe() {
      ++epoch;
      twk_ui::detail::CurrentGuard guard(twk_ui::detail::current().ui, nullptr, this->shared_from_this());
      (void)signal.get();
    }
    twk_ui::Signal<T> signal;
    std::vector<T> values;
  };
  std::shared_ptr<Watcher> watcher_;
};

}  // namespace twk_test

namespace twk_test {

// WriteOrder: the names of several signals in the order they were written,
// one entry per write: `order.watch("view", state.view); ... order.names()`.
class WriteOrder {
 public:
  template <class T>
  void watch(std::string name, twk_ui::Signal<T> signal) {
    auto w = std::make_shared<Watcher<T>>(std::move(name), std::move(signal), log_);
    w->subscribe();
    watchers_.push_back(w);
  }
  const std::vector<std::string>& names() const { return *log_; }
  void clear() { log_->clear(); }

 private:
  template <class T>
  struct Watcher final : twk_ui::detail::Observer, std::enable_shared_from_this<Watcher<T>> {
    Watcher(std::string n, twk_ui::Signal<T> s, std::shared_ptr<std::vector<std::string>> l)
        : name(std::move(n)), signal(std::move(s)), log(std::move(l)) {}
    void notify() override {
      log->push_back(name);
      subscribe();
    }
    void subscribe() {
      ++epoch;
      twk_ui::detail::CurrentGuard guard(twk_ui::detail::current().ui, nullptr, this->shared_from_this());
      (void)signal.with([](const T&) { return 0; });
    }
    std::string name;
    twk_ui::Signal<T> signal;
    std::shared_ptr<std::vector<std::string>> log;
  };
  std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
  std::vector<std::shared_ptr<twk_ui::detail::Observer>> watchers_;
};

}  // namespace twk_test
