// The AArch64 stack switch in a program built with branch protection (BTI): both routines are
// entered only through registers here, as a program may call them, so each entry must be a
// landing pad once the program runs with BTI on. The program has no C library and no start
// files (the distribution's lack BTI landing pads, so a program linked with them could not run
// with BTI on); it leaves by the exit system call.
//   branch_protection            exit 0: two round trips through both routines
//   branch_protection unpadded   calls, through a register, code without a landing pad: a
//                                processor enforcing BTI stops the program with SIGILL
#include <cstdint>

extern "C" {
void pc_stack_switch(std::uintptr_t* save_sp, std::uintptr_t load_sp);
void pc_stack_start(std::uintptr_t* save_sp, std::uintptr_t top, void (*first)(void (*)()),
                    void (*entry)());
long unpadded();
[[noreturn]] void start_program(long argc);
}

// The program's entry (the kernel jumps here, no branch to check) and the control case: a
// function without a landing pad.
asm(R"(
        .text
        .globl  _start
        .type   _start, %function
_start:
        ldr     x0, [sp]
        bl      start_program
        brk     #0
        .size   _start, .-_start

        .type   unpadded, %function
unpadded:
        mov     x0, #1
        ret
        .size   unpadded, .-unpadded
)");

namespace {

[[noreturn]] void exit_program(long status) {
  register long x0 asm("x0") = status;
  register long x8 asm("x8") = 94;  // exit_group
  asm volatile("svc #0" : : "r"(x0), "r"(x8) : "memory");
  __builtin_unreachable();
}

// Called through volatile pointers, so that every call is a branch through a register.
void (*volatile switch_to)(std::uintptr_t*, std::uintptr_t) = pc_stack_switch;
void (*volatile start_on)(std::uintptr_t*, std::uintptr_t, void (*)(void (*)()), void (*)()) =
    pc_stack_start;
long (*volatile control)() = unpadded;

std::uintptr_t main_sp = 0;
std::uintptr_t task_sp = 0;
volatile int rounds = 0;
alignas(16) unsigned char task_stack[16384];

void task() {
  for (;;) {
    rounds = rounds + 1;
    switch_to(&task_sp, main_sp);
  }
}

void first(void (*entry)()) {
  entry();
  exit_program(3);
}

}  // namespace

extern "C" [[noreturn]] void start_program(long argc) {
  if (argc > 1) exit_program(control() == 1 ? 4 : 5);  // reached only without enforcement
  const auto top = reinterpret_cast<std::uintptr_t>(task_stack + sizeof task_stack);
  start_on(&main_sp, top, first, task);
  switch_to(&main_sp, task_sp);
  exit_program(rounds == 2 ? 0 : 2);
}
