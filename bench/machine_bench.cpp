// Benchmarks of the machine's two hot paths: the stack switch (the kernel's task switch) and the
// delivery of one timer interrupt from a host signal to an interrupt handler.
//
// The Paired* benchmarks carry the targets: each runs its two contenders in interleaved slices
// (paired.h) and reports both figures, the median ratio and its bound. The others give the plain
// figure of one contender each.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "machine/chips/cpu.h"
#include "machine/chips/pic.h"
#include "machine/chips/ports.h"
#include "machine/chips/vectors.h"
#include "machine/host/stack_switch.h"
#include "machine/machine.h"
#include "paired.h"

#if defined(CLOCKTST_HAVE_BOOST_CONTEXT)
#include <boost/context/detail/fcontext.hpp>
#endif

namespace {

constexpr std::size_t kStackBytes = 64 * 1024;

std::uintptr_t top_of(std::uint8_t* stack) {
  return (reinterpret_cast<std::uintptr_t>(stack) + kStackBytes) & ~std::uintptr_t{15};
}

// ---- Stack switch round trips: main stack -> other stack -> main stack ----

// Ours, through the C++ wrapper the kernel calls.
namespace ours {
alignas(16) std::uint8_t stack[kStackBytes];
std::uintptr_t main_sp = 0, other_sp = 0;
pc::StackArea main_area, other_area;

void other_side() {
  for (;;) pc::switch_stack(&other_sp, main_sp, main_area);
}

void round_trips(std::uint64_t n) {
  if (other_sp == 0) {
    main_area = pc::cpu_thread_stack();
    other_area = {stack, kStackBytes};
    pc::start_on_stack(&main_sp, top_of(stack), other_area, other_side);
  }
  for (std::uint64_t i = 0; i < n; ++i) pc::switch_stack(&main_sp, other_sp, other_area);
}
}  // namespace ours

// The floor: an assembly swap of the callee-saved registers and the stack pointer, nothing else
// (no floating-point control words, no wrapper).
extern "C" void bench_bare_swap(std::uintptr_t* save_sp, std::uintptr_t load_sp);
extern "C" void bench_bare_start(std::uintptr_t* save_sp, std::uintptr_t top, void (*entry)());
#if defined(__x86_64__)
asm(R"(
        .text
        .globl bench_bare_swap
        .type bench_bare_swap, @function
bench_bare_swap:
        pushq %rbp
        pushq %rbx
        pushq %r12
        pushq %r13
        pushq %r14
        pushq %r15
        movq %rsp, (%rdi)
        movq %rsi, %rsp
        popq %r15
        popq %r14
        popq %r13
        popq %r12
        popq %rbx
        popq %rbp
        popq %rcx
        jmpq *%rcx
        .size bench_bare_swap, .-bench_bare_swap
        .globl bench_bare_start
        .type bench_bare_start, @function
bench_bare_start:
        pushq %rbp
        pushq %rbx
        pushq %r12
        pushq %r13
        pushq %r14
        pushq %r15
        movq %rsp, (%rdi)
        movq %rsi, %rsp
        call *%rdx
        ud2
        .size bench_bare_start, .-bench_bare_start
)");
#elif defined(__aarch64__)
asm(R"(
        .text
        .globl bench_bare_swap
        .type bench_bare_swap, %function
bench_bare_swap:
        sub sp, sp, #160
        stp x19, x20, [sp, #0]
        stp x21, x22, [sp, #16]
        stp x23, x24, [sp, #32]
        stp x25, x26, [sp, #48]
        stp x27, x28, [sp, #64]
        stp x29, x30, [sp, #80]
        stp d8, d9, [sp, #96]
        stp d10, d11, [sp, #112]
        stp d12, d13, [sp, #128]
        stp d14, d15, [sp, #144]
        mov x9, sp
        str x9, [x0]
        mov sp, x1
        ldp x19, x20, [sp, #0]
        ldp x21, x22, [sp, #16]
        ldp x23, x24, [sp, #32]
        ldp x25, x26, [sp, #48]
        ldp x27, x28, [sp, #64]
        ldp x29, x30, [sp, #80]
        ldp d8, d9, [sp, #96]
        ldp d10, d11, [sp, #112]
        ldp d12, d13, [sp, #128]
        ldp d14, d15, [sp, #144]
        add sp, sp, #160
        ret
        .size bench_bare_swap, .-bench_bare_swap
        .globl bench_bare_start
        .type bench_bare_start, %function
bench_bare_start:
        sub sp, sp, #160
        stp x19, x20, [sp, #0]
        stp x21, x22, [sp, #16]
        stp x23, x24, [sp, #32]
        stp x25, x26, [sp, #48]
        stp x27, x28, [sp, #64]
        stp x29, x30, [sp, #80]
        stp d8, d9, [sp, #96]
        stp d10, d11, [sp, #112]
        stp d12, d13, [sp, #128]
        stp d14, d15, [sp, #144]
        mov x9, sp
        str x9, [x0]
        mov sp, x1
        blr x2
        brk #0
        .size bench_bare_start, .-bench_bare_start
)");
#endif

namespace bare {
alignas(16) std::uint8_t stack[kStackBytes];
std::uintptr_t main_sp = 0, other_sp = 0;

void other_side() {
  for (;;) bench_bare_swap(&other_sp, main_sp);
}

void round_trips(std::uint64_t n) {
  if (other_sp == 0) bench_bare_start(&main_sp, top_of(stack), other_side);
  for (std::uint64_t i = 0; i < n; ++i) bench_bare_swap(&main_sp, other_sp);
}
}  // namespace bare

// glibc's swapcontext (saves and restores the signal mask: a system call each way).
namespace ucontext {
alignas(16) std::uint8_t stack[kStackBytes];
ucontext_t main_context, other_context;
bool started = false;

void other_side() {
  for (;;) swapcontext(&other_context, &main_context);
}

void round_trips(std::uint64_t n) {
  if (!started) {
    started = true;
    getcontext(&other_context);
    other_context.uc_stack.ss_sp = stack;
    other_context.uc_stack.ss_size = kStackBytes;
    other_context.uc_link = nullptr;
    makecontext(&other_context, other_side, 0);
    swapcontext(&main_context, &other_context);
  }
  for (std::uint64_t i = 0; i < n; ++i) swapcontext(&main_context, &other_context);
}
}  // namespace ucontext

#if defined(CLOCKTST_HAVE_BOOST_CONTEXT)
namespace fcontext {
namespace detail = boost::context::detail;
alignas(16) std::uint8_t stack[kStackBytes];
detail::fcontext_t other = nullptr;

void other_side(detail::transfer_t t) {
  for (;;) t = detail::jump_fcontext(t.fctx, nullptr);
}

void round_trips(std::uint64_t n) {
  if (other == nullptr) other = detail::make_fcontext(stack + kStackBytes, kStackBytes, other_side);
  for (std::uint64_t i = 0; i < n; ++i) other = detail::jump_fcontext(other, nullptr).fctx;
}
}  // namespace fcontext
#endif

template <void (*RoundTrips)(std::uint64_t)>
void BM_RoundTrip(benchmark::State& state) {
  bench::pin_to_one_core();
  for (auto _ : state) RoundTrips(1);
  state.SetLabel("one round trip = two switches");
}
BENCHMARK(BM_RoundTrip<ours::round_trips>)->Name("StackSwitch/ours");
BENCHMARK(BM_RoundTrip<bare::round_trips>)->Name("StackSwitch/bare_asm");
BENCHMARK(BM_RoundTrip<ucontext::round_trips>)->Name("StackSwitch/swapcontext");
#if defined(CLOCKTST_HAVE_BOOST_CONTEXT)
BENCHMARK(BM_RoundTrip<fcontext::round_trips>)->Name("StackSwitch/jump_fcontext");
#endif

// Our switch against another in paired slices, with the ratio it must stay below (0: a figure
// for information only).
void BM_PairedSwitch(benchmark::State& state, void (*other)(std::uint64_t), double bound) {
  for (auto _ : state) bench::report(state, bench::run_paired(other, ours::round_trips), bound);
}
BENCHMARK_CAPTURE(BM_PairedSwitch, swapcontext, ucontext::round_trips, 1.0 / 30)
    ->Name("Paired/switch_vs_swapcontext")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#if defined(CLOCKTST_HAVE_BOOST_CONTEXT)
BENCHMARK_CAPTURE(BM_PairedSwitch, jump_fcontext, fcontext::round_trips, 1.0)
    ->Name("Paired/switch_vs_jump_fcontext")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#endif
// For information: what saving and loading the floating-point control words costs.
BENCHMARK_CAPTURE(BM_PairedSwitch, bare_asm, bare::round_trips, 0)
    ->Name("Paired/switch_vs_bare_asm")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- One timer interrupt delivered to a busy loop ----

// Host: the signal is sent to the calling thread as the machine's timer sends it, so the only
// work per operation is the kernel's signal delivery and return plus whatever the handler does.
struct SignalRig {
  pid_t pid = getpid();
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  struct sigaction machine_action {};
  struct sigaction empty_action {};
};
SignalRig* rig = nullptr;

void empty_handler(int, siginfo_t*, void*) {}

void eoi_isr(pc::RegisterFrame&) { pc::outportb(pc::kPicCommandPort, pc::kPicEndOfInterrupt); }

void raise_signals(std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) pc::send_timer_signal();
}

void signals_to_empty_handler(std::uint64_t n) {
  sigaction(SIGALRM, &rig->empty_action, nullptr);
  raise_signals(n);
}

void signals_to_machine(std::uint64_t n) {
  sigaction(SIGALRM, &rig->machine_action, nullptr);
  raise_signals(n);
}

// Boots the machine in manual mode (its handlers installed, no host timer running), with an
// interrupt handler on vector 08h that only acknowledges the tick.
void boot_for_interrupts(SignalRig& r) {
  pc::boot();
  pc::setvect(0x08, eoi_isr);
  sigaction(SIGALRM, nullptr, &r.machine_action);
  r.empty_action = r.machine_action;  // same flags and mask, empty body
  r.empty_action.sa_sigaction = empty_handler;
  rig = &r;
}

void shut_down(SignalRig& r) {
  sigaction(SIGALRM, &r.machine_action, nullptr);
  pc::power_off();
  rig = nullptr;
}

template <void (*Signals)(std::uint64_t)>
void BM_Signal(benchmark::State& state) {
  bench::pin_to_one_core();
  SignalRig r;
  boot_for_interrupts(r);
  const std::uint64_t before = pc::delivered_interrupts();
  for (auto _ : state) Signals(1);
  state.counters["delivered"] = static_cast<double>(pc::delivered_interrupts() - before);
  shut_down(r);
}
BENCHMARK(BM_Signal<signals_to_empty_handler>)->Name("Interrupt/empty_signal_handler");
BENCHMARK(BM_Signal<signals_to_machine>)->Name("Interrupt/timer_to_isr_with_eoi");

void BM_PairedInterruptVsEmptySignal(benchmark::State& state) {
  SignalRig r;
  boot_for_interrupts(r);
  for (auto _ : state) {
    bench::report(state, bench::run_paired(signals_to_empty_handler, signals_to_machine), 1.1);
  }
  shut_down(r);
}
BENCHMARK(BM_PairedInterruptVsEmptySignal)
    ->Name("Paired/interrupt_vs_empty_signal")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
