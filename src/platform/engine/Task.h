#pragma once

#include <coroutine>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace ovrenta {

// What a suspended task waits for; the scene resumes it in the matching phase.
enum class WaitKind { Nothing, NextFrame, EndOfFrame, Seconds, Condition };

struct TaskSlot;

// A stepped task: a lazy, move-only coroutine owned by an object. The scene
// resumes it frame by frame; a Task awaited by another Task runs inside it and
// hands control back when it ends (symmetric transfer).
class [[nodiscard]] Task {
 public:
  struct promise_type {
    std::coroutine_handle<> continuation;
    TaskSlot* slot = nullptr;

    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        if (auto next = h.promise().continuation) return next;
        return std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::abort(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool valid() const { return static_cast<bool>(handle_); }
  bool done() const { return !handle_ || handle_.done(); }
  Handle handle() const { return handle_; }

  // Awaiting a task runs it to its end as part of the awaiting task.
  bool await_ready() const noexcept { return done(); }
  template <typename P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    handle_.promise().slot = awaiting.promise().slot;
    return handle_;
  }
  void await_resume() const noexcept {}

 private:
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// The scene's record of one running task: the root coroutine, the innermost
// suspended one and what it waits for.
struct TaskSlot {
  Task root;
  std::coroutine_handle<> resumePoint;
  WaitKind wait = WaitKind::Nothing;
  double until = 0;
  std::function<bool()> condition;
  double (*now)(const void*) = nullptr;
  const void* clock = nullptr;
};

namespace detail {
template <typename Fill>
struct SlotAwaiter {
  Fill fill;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept {
    TaskSlot* slot = h.promise().slot;
    slot->resumePoint = h;
    fill(*slot);
  }
  void await_resume() const noexcept {}
};
template <typename Fill>
SlotAwaiter<Fill> makeAwaiter(Fill fill) {
  return SlotAwaiter<Fill>{std::move(fill)};
}
}  // namespace detail

// co_await nextFrame(): resume in the next frame's task phase.
inline auto nextFrame() {
  return detail::makeAwaiter([](TaskSlot& s) { s.wait = WaitKind::NextFrame; });
}
// co_await endOfFrame(): resume after this frame has been rendered.
inline auto endOfFrame() {
  return detail::makeAwaiter([](TaskSlot& s) { s.wait = WaitKind::EndOfFrame; });
}
// co_await seconds(s): resume when s seconds of app time have passed.
inline auto seconds(double duration) {
  return detail::makeAwaiter([duration](TaskSlot& s) {
    s.wait = WaitKind::Seconds;
    s.until = s.now(s.clock) + duration;
  });
}
// co_await until([]{ ... }): resume in the first task phase in which the condition holds.
inline auto until(std::function<bool()> condition) {
  return detail::makeAwaiter([c = std::move(condition)](TaskSlot& s) mutable {
    s.wait = WaitKind::Condition;
    s.condition = std::move(c);
  });
}
// co_await request(r): resume once the request (anything with done()) has completed.
template <typename Request>
auto request(std::shared_ptr<Request> r) {
  return until([r = std::move(r)] { return r->done(); });
}

}  // namespace ovrenta
