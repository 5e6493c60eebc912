// What the pieces of the hosted PC tell each other and nobody else: the wiring between the
// processor, the interrupt controller, the timer, the keyboard controller, the display adapter and
// the host signals. Program code never includes this header (pc.h does not).
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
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
// The halted processor: the signal handlers ask whether it is halted (then they only record
// their request and leave its delivery to the halt) and wake it once they have recorded it.
bool processor_halted();
void wake_halted_processor();

// pic.cpp: the chip's output towards the processor. deliverable_irq() is the line the controller
// presents now (requested, not masked, of higher priority than every line in service), or -1.
// claim_irq() takes that request (one atomic read-modify-write, false when a nested delivery took
// it first) and sets the line in service; end_irq_no_handler() clears it again for a vector that
// leads nowhere.
int deliverable_irq();
bool claim_irq(int line);
// The request and mask registers themselves, for the processor's quick look before the full one:
// most of the time nothing is requested, and then sti() and the end of an interrupt have no
// delivery to look for.
extern std::atomic<std::uint8_t> pic_requests;
extern std::atomic<std::uint8_t> pic_mask;
inline bool unmasked_request() {
  return (pic_requests.load(std::memory_order_relaxed) &
          ~pic_mask.load(std::memory_order_relaxed)) != 0;
}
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
// At a halt: publish if a device interrupt came or the cursor moved since the last publish, if
// 16 ms of timer periods have passed, or always without the host timer (manual mode).
void publish_screen_on_halt();
void note_device_interrupt();  // an interrupt other than the timer's was delivered
void reset_video();

// host_signals.cpp: the machine's host signals, the POSIX timer and the two signal handlers.
//
// The machine's host signals: the timer's (SIGALRM) and the wake-up that devices on other threads
// send (SIGUSR1). This is the one place that names them together.
inline constexpr int kTimerSignal = SIGALRM;
inline constexpr int kWakeUpSignal = SIGUSR1;

inline sigset_t machine_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, kTimerSignal);
  sigaddset(&set, kWakeUpSignal);
  return set;
}

// The machine's host signals blocked for the object's life on the calling thread, and the mask
// put back as it was found (so a scope opened with them blocked leaves them blocked). Code that
// must not be interrupted by the machine's handlers, which may switch tasks, runs inside one.
class MachineSignalsBlocked {
 public:
  MachineSignalsBlocked() {
    const sigset_t set = machine_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~MachineSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  MachineSignalsBlocked(const MachineSignalsBlocked&) = delete;
  MachineSignalsBlocked& operator=(const MachineSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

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
