#include "python/glue/stack_room.hpp"

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "python/glue/errors.hpp"

namespace velloran {

namespace {

// Room left for one call of an entry point, with the host operations and
// Python frames it runs before the next entry point checks again.
constexpr std::uintptr_t kStackReserve = 64 * 1024;

// The lowest address of the calling thread's stack (stacks grow downwards on
// every platform the module is built for), or 0 when it cannot be known.
std::uintptr_t stack_low_end() {
#if defined(_WIN32)
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return low;
#elif defined(__APPLE__)
  pthread_t self = pthread_self();
  return reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(self)) -
         pthread_get_stacksize_np(self);
#elif defined(__linux__)
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const int failed = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  return failed ? 0 : reinterpret_cast<std::uintptr_t>(low);
#else
  return 0;
#endif
}

// Where the stack is now: the current frame (a local's address could lie on a
// sanitizer's separate stack of locals).
std::uintptr_t stack_position() {
#if defined(__GNUC__) || defined(__clang__)
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#else
  volatile char here = 0;
  return reinterpret_cast<std::uintptr_t>(&here);
#endif
}

}  // namespace

void require_stack_room() {
  // Looked up once per thread: a thread's stack never moves.
  thread_local const std::uintptr_t low_end = stack_low_end();
  const std::uintptr_t position = stack_position();
  if (low_end != 0 && position > low_end && position - low_end < kStackReserve) {
    raise_error(PyExc_RecursionError,
                "maximum recursion depth exceeded: the thread's stack is nearly used up");
  }
}

}  // namespace velloran
