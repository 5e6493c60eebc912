// What the pieces of the hosted PC tell each other and nobody else: the wiring between the
// processor, the interrupt controller, the timer, the keyboard controller, the display adapter and
// the host signals. Program code never includes this header (pc.h does not).
#pragma once

#include <pthread.h>

#include <cstdint>

namespace pc::internal {

// cpu.cpp: the CPU thread is the thread that called boot().
bool on_cpu_thread();
void set_cpu_thread();    // the calling thread becomes the CPU thread
void clear_cpu_thread();  // at power off
bool cpu_thread_known();
pthread_t cpu_thread();
pid_t cpu_thread_tid();
void reset_cpu();  // IF clear, counters zero

// pic.cpp: the chip's output towards the processor. deliverable_irq() is the line the controller
// presents now (requested, not masked, of higher priority than every line in service), or -1.
// claim_irq() takes that request (one atomic read-modify-write, false when a nested delivery took
// it first) and sets the line in service; end_irq_no_handler() clears it again for a vector that
// leads nowhere.
int deliverable_irq();
bool claim_irq(int line);
void end_irq_no_handler(int line);
void request_irq(int line);  // the request recorded, not delivered (the signal handlers deliver)
void reset_pic();
void attach_pic();

// pit.cpp
void reset_pit();
void attach_pit();
void count_host_timer_signal();
std::int64_t timer_period_ns();                    // one period of channel 0 at its divisor
std::int64_t period_ns_of(std::uint32_t divisor);  // one period at `divisor`, rounded
void run_timer_probe();  // the probe of set_timer_probe, if any

// keyboard.cpp
void reset_keyboard();
void attach_keyboard();
bool keyboard_has_keys();

// vectors.cpp
void reset_vectors();

// ports.cpp
void reset_ports();

// conio.cpp, crt.cpp: the program libraries' own state, as at a program's start
void reset_conio();
void reset_crt();

// video.cpp: publish the screen if 16 ms or more have passed since the last publish; on a timer
// signal, the clock is asked only once the timer's periods since then add up to 16 ms.
void publish_screen_if_due();
void publish_screen_on_timer_signal();
void reset_video();

// host_signals.cpp: the POSIX timer and the two signal handlers.
void install_signals();
void remove_signals();
void set_host_timer_interval(std::uint32_t divisor);  // real-time mode only; 0 stops it
bool start_host_timer();                              // false when the host refuses
bool host_timer_running();
void delete_host_timer();
void send_wake_up();  // from another thread: make the CPU thread look at its requests

// stack_guard.cpp: the fault handler of the stack guards (SIGSEGV, SIGBUS) and the CPU thread's
// alternate signal stack; at every boot, on the CPU thread.
void install_stack_guard_handler();
void open_stack_guards();  // at power-off: every guard opened

// stack_switch.cpp: at a handler's entry (the host has blocked the machine's signals) one more of
// the machine's handler frames on the running stack, with the count that gives and whether the
// signals were blocked before; at its exit (the host puts the mask back) one fewer.
struct HandlerFrame {
  int frames;
  bool was_blocked;
};
HandlerFrame enter_handler_frame();
void leave_handler_frame(const HandlerFrame& frame);

}  // namespace pc::internal
