// Stack switching: the one piece of the processor model that is written in assembly
// (stack_switch_x86_64.S, stack_switch_aarch64.S).
//
// A task that does not hold the processor is its stack: the register frame of the interrupt that
// took it off the processor, and beneath the frame the callee-saved registers that switch_stack
// pushed. The stack pointer saved in *save_sp is therefore all that is needed to resume it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pc {

// The bounds of a stack, for the address sanitizer's bookkeeping. {nullptr, 0} means unknown.
struct StackArea {
  void* low = nullptr;
  std::size_t size = 0;
};

extern "C" void pc_stack_switch(std::uintptr_t* save_sp, std::uintptr_t load_sp);

// Host: what every stack keeps of the host signals across a switch. `handler_frames_on_stack`
// counts the machine's signal handler frames on the running stack (the bound on their nesting is
// per stack, host_signals.cpp). `machine_signals_blocked` says whether the CPU thread has the
// machine's signals blocked now: a handler runs with them blocked and the host opens them again
// when it returns, while task code runs with them open. A switch keeps both of the stack it
// leaves and gives the stack it resumes its own, changing the thread's signal mask only when
// the two stacks differ in it (a tick that switches between two interrupted tasks costs no call
// to the host); a started stack has no handler frame and the signals open.
extern std::atomic<int> handler_frames_on_stack;
extern std::atomic<bool> machine_signals_blocked;
void set_machine_signals_blocked(bool blocked);  // the thread's mask and the flag

struct StackSignals {
  int frames;
  bool blocked;
};

inline StackSignals leaving_stack_signals() {
  return {handler_frames_on_stack.load(std::memory_order_relaxed),
          machine_signals_blocked.load(std::memory_order_relaxed)};
}

inline void resumed_stack_signals(StackSignals mine) {
  handler_frames_on_stack.store(mine.frames, std::memory_order_relaxed);
  if (machine_signals_blocked.load(std::memory_order_relaxed) != mine.blocked) {
    set_machine_signals_blocked(mine.blocked);
  }
}

// Saves the callee-saved registers on the current stack, stores the stack pointer in *save_sp,
// loads load_sp (a value stored by an earlier switch_stack or start_on_stack) and returns into
// the code that saved it. With save_sp null the current stack is abandoned for good.
#if defined(__SANITIZE_ADDRESS__)
void switch_stack(std::uintptr_t* save_sp, std::uintptr_t load_sp, StackArea target);
#else
// Without the address sanitizer there is no bookkeeping around the assembly routine: the
// switch is the routine itself, called in line.
inline void switch_stack(std::uintptr_t* save_sp, std::uintptr_t load_sp, StackArea) {
  const StackSignals mine = leaving_stack_signals();
  pc_stack_switch(save_sp, load_sp);
  resumed_stack_signals(mine);
}
#endif

// Saves like switch_stack, then calls entry() on the fresh stack whose first stack pointer is
// `top` (16-byte aligned, as the host ABI requires). entry must never return.
void start_on_stack(std::uintptr_t* save_sp, std::uintptr_t top, StackArea target,
                    void (*entry)());

// The stack of the CPU thread itself (where the main program, slot 0, runs).
StackArea cpu_thread_stack();

// Marks a stack that has been abandoned as free again (the address sanitizer forgets the frames
// that were left on it). Call before clearing or reusing its memory.
void forget_stack(StackArea area);

}  // namespace pc
