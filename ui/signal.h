#pragma once
// Signals: copyable handles to a value owned by a component scope. get()
// subscribes whatever is running (a render, an effect, a memo); peek() does
// not; every write notifies the subscribers, which re-run in the next render
// pass, never inside the write. A handle whose scope has ended reads a default
// value and ignores writes. Interface thread only (checked).
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace twk_ui {

namespace detail {

class Engine;

// Aborts with a message when a signal is touched off its interface thread.
void check_ui_thread(std::thread::id owner);

// Something that re-runs when a signal it read changes.
struct Observer {
  virtual ~Observer() = default;
  virtual void notify() = 0;
  // Bumped at every re-run: older subscriptions of this observer are stale.
  std::uint64_t epoch = 0;
};

struct CellBase {
  explicit CellBase(Engine* u);
  virtual ~CellBase() = default;

  // Subscribes the running observer, if any.
  void track();
  // Notifies the subscribers of a write.
  void changed();

  Engine* ui;
  std::thread::id thread;

 private:
  struct Subscription {
    std::weak_ptr<Observer> observer;
    Observer* raw;
    std::uint64_t epoch;
  };
  std::vector<Subscription> subs_;
  std::size_t compact_at_ = 16;
};

template <class T>
struct Cell final : CellBase {
  Cell(Engine* u, T v) : CellBase(u), value(std::move(v)) {}
  T value;
};

// Keeps a new cell alive for as long as the running scope (or the root).
Engine* adopt_cell(std::shared_ptr<CellBase> cell);
Engine* current_ui();

}  // namespace detail

template <class T>
class Signal {
 public:
  Signal() = default;

  // A new signal owned by the running component (the root outside components).
  static Signal create(T initial) {
    auto cell = std::make_shared<detail::Cell<T>>(detail::current_ui(), std::move(initial));
    detail::adopt_cell(cell);
    Signal s;
    s.cell_ = cell;
    return s;
  }

  // The value; subscribes the running render, effect or memo.
  T get() const {
    auto c = lock();
    if (!c) return T{};
    c->track();
    return c->value;
  }
  // The value without subscribing.
  T peek() const {
    auto c = lock();
    if (!c) return T{};
    return c->value;
  }
  // Reads the value in place (subscribing), for values too large to copy.
  template <class F>
  auto with(F&& f) const {
    auto c = lock();
    static const T kEmpty{};
    if (!c) return f(kEmpty);
    c->track();
    return f(std::as_const(c->value));
  }
  template <class F>
  auto with_peek(F&& f) const {
    auto c = lock();
    static const T kEmpty{};
    if (!c) return f(kEmpty);
    return f(std::as_const(c->value));
  }

  void set(T v) const {
    if (auto c = lock()) {
      c->value = std::move(v);
      c->changed();
    }
  }
  // Changes the value in place and notifies.
  template <class F>
  void update(F&& f) const {
    if (auto c = lock()) {
      f(c->value);
      c->changed();
    }
  }

  // False once the owning scope has ended (or for a default-made handle).
  bool alive() const { return !cell_.expired(); }

  // Two handles are equal when they name the same storage.
  friend bool operator==(const Signal& a, const Signal& b) {
    return !a.cell_.owner_before(b.cell_) && !b.cell_.owner_before(a.cell_);
  }

 private:
  std::shared_ptr<detail::Cell<T>> lock() const {
    auto c = cell_.lock();
    if (c) detail::check_ui_thread(c->thread);
    return c;
  }
  std::weak_ptr<detail::Cell<T>> cell_;
};

}  // namespace twk_ui
