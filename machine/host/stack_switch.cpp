// The C++ side of the stack switch: the address sanitizer's fiber bookkeeping around the assembly
// routines, the bounds of the CPU thread's own stack, and the first frame of a started stack.
//
// Host: on the real machine a task switch is loading SS:SP. Here the assembly routine saves the
// callee-saved registers beneath the stack pointer it stores; everything else a task owns (its
// registers at the moment of the interrupt) lies in the host signal frame further up its stack.
#include "machine/host/stack_switch.h"

#include <pthread.h>
#include <signal.h>

#include "machine/host/diagnostics.h"
#include "machine/host/host_signals.h"
#include "machine/host/internal.h"
#include "machine/host/tick_placement.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define PC_ASAN 1
// The wrappers keep their own frames off the sanitizer's fake stack: abandoning a stack destroys
// that stack's fake frames, the wrapper's own included, while the wrapper still runs.
#define PC_REAL_FRAME __attribute__((no_sanitize("address")))
#else
#define PC_ASAN 0
#define PC_REAL_FRAME
#endif

extern "C" {
void pc_stack_start(std::uintptr_t* save_sp, std::uintptr_t top, void (*first)(void (*)()),
                    void (*entry)());
}

namespace pc {

PC_TICK_STATE std::atomic<int> handler_frames_on_stack{0};
PC_TICK_STATE std::atomic<bool> machine_signals_blocked{false};

void set_machine_signals_blocked(bool blocked) {
  const sigset_t set = internal::machine_signal_set();
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
  machine_signals_blocked.store(blocked, std::memory_order_relaxed);
}

namespace {

// Tells the sanitizer which stack runs next. A stack that is left for good (save_sp null) gives
// no place for its fake frames, so the sanitizer drops them.
PC_REAL_FRAME inline void leaving(void** fake_stack_save, StackArea target) {
#if PC_ASAN
  __sanitizer_start_switch_fiber(fake_stack_save, target.low, target.size);
#else
  (void)fake_stack_save;
  (void)target;
#endif
}

// Back on a stack that was left by a switch.
PC_REAL_FRAME inline void arrived(void* fake_stack) {
#if PC_ASAN
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#else
  (void)fake_stack;
#endif
}

[[noreturn]] PC_REAL_FRAME void first_frame(void (*entry)()) {
  arrived(nullptr);
  resumed_stack_signals({0, false});
  entry();
  fatal("a function started on a stack of its own returned");
}

StackArea stack_of(pthread_t thread) {
  pthread_attr_t attr;
  if (pthread_getattr_np(thread, &attr) != 0) return {};
  void* low = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  return {low, size};
}

}  // namespace

#if PC_ASAN
PC_REAL_FRAME void switch_stack(std::uintptr_t* save_sp, std::uintptr_t load_sp, StackArea target) {
  void* fake_stack = nullptr;
  const StackSignals mine = leaving_stack_signals();
  leaving(save_sp != nullptr ? &fake_stack : nullptr, target);
  pc_stack_switch(save_sp, load_sp);
  arrived(fake_stack);
  resumed_stack_signals(mine);
}
#endif

PC_REAL_FRAME void start_on_stack(std::uintptr_t* save_sp, std::uintptr_t top, StackArea target,
                                  void (*entry)()) {
  void* fake_stack = nullptr;
  const StackSignals mine = leaving_stack_signals();
  leaving(save_sp != nullptr ? &fake_stack : nullptr, target);
  pc_stack_start(save_sp, top, first_frame, entry);
  arrived(fake_stack);
  resumed_stack_signals(mine);
}

StackArea cpu_thread_stack() {
  return stack_of(internal::cpu_thread_known() ? internal::cpu_thread() : pthread_self());
}

void forget_stack(StackArea area) {
#if PC_ASAN
  if (area.low != nullptr) __asan_unpoison_memory_region(area.low, area.size);
#else
  (void)area;
#endif
}

namespace internal {

// The host runs a handler only where the machine's signals are open, and its return puts that
// mask back: so the flag says blocked inside and open after, whatever it said at the entry (a
// signal let in by set_machine_signals_blocked(false) finds it still saying blocked).
void enter_handler_frame() {
  machine_signals_blocked.store(true, std::memory_order_relaxed);
  handler_frames_on_stack.fetch_add(1, std::memory_order_relaxed);
}

void leave_handler_frame() {
  handler_frames_on_stack.fetch_sub(1, std::memory_order_relaxed);
  machine_signals_blocked.store(false, std::memory_order_relaxed);
}

}  // namespace internal

}  // namespace pc
