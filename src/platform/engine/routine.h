#pragma once
// Timed routines: C++20 coroutines that wait on game time.
//
//   engine::Routine Restart(World& w) {
//     co_await engine::WaitSeconds{2.0f};
//     ...
//   }
//   world.StartRoutine(Restart(world), owner);
//
// A routine runs at once until its first wait, then resumes in the frame-tick phase of the first
// frame whose game time has reached the wake time. Routines never run on another thread.
//
// g++ 12 may destroy a temporary of a co_await operand twice. Anything that owns memory (a lambda
// capturing a shared_ptr, a std::function) must therefore be named before it is awaited:
//
//   engine::WaitUntil done{[request] { return request->Done(); }};
//   co_await std::move(done);
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace skiprock::engine {

class World;

/// Resume on the first frame whose game time is at or past now + seconds.
struct WaitSeconds {
  float seconds = 0.0f;
};
/// Resume on the first frame in which the predicate holds (tested once per frame).
struct WaitUntil {
  std::function<bool()> ready;
};
/// Resume in the next frame.
struct NextFrame {};

class Routine {
 public:
  struct promise_type {
    World* world = nullptr;
    float wakeTime = 0.0f;
    uint64_t wakeFrame = 0;
    std::function<bool()> until;
    std::exception_ptr failure;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { failure = std::current_exception(); }

    std::suspend_always await_transform(WaitSeconds w);
    /// Takes the condition over; pass a named WaitUntil with std::move (see above).
    std::suspend_always await_transform(WaitUntil&& w);
    std::suspend_always await_transform(NextFrame);
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
  Routine& operator=(Routine&& o) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  /// Hands the coroutine over (to the scheduler).
  Handle Release() {
    Handle h = handle_;
    handle_ = nullptr;
    return h;
  }

 private:
  Handle handle_ = nullptr;
};

/// Identifies a started routine so that it can be stopped; zero is none.
struct RoutineId {
  uint64_t value = 0;
  constexpr explicit operator bool() const { return value != 0; }
  constexpr bool operator==(const RoutineId&) const = default;
};

}  // namespace skiprock::engine
