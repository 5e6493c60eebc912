// The machine's host signals as code outside the machine sees them: the timer's and the wake-up
// that devices on other threads send, and what the host counts of them.
#pragma once

#include <signal.h>

#include <cstdint>

namespace pc {

// The timer and keyboard signals of real-time mode (SIGALRM and SIGUSR1). Threads other than
// the CPU thread must keep both blocked; block_machine_signals() does that for the calling thread.
int timer_signal();
int keyboard_signal();
void block_machine_signals();

// Host: timer and keyboard signals that do not come from the machine itself (another process's
// kill, a foreign timer) are counted here and otherwise ignored.
std::uint64_t outside_signals_ignored();

// Host: timer expirations that the host could not deliver in time (the previous signal was still
// pending), counted since boot. They raise no interrupt: the controller holds one request.
std::uint64_t lost_ticks();

// Host: for benchmarks that drive the timer in manual mode. send_timer_signal() sends the CPU
// thread one timer signal as the machine's own timer would; timer_signal_event() describes a
// host timer (for timer_create) whose signals the machine takes as its timer's.
void send_timer_signal();
sigevent timer_signal_event();

}  // namespace pc
