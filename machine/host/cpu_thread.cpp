// The host thread that is the processor: every task, the kernel and every interrupt handler run
// on it. The machine's signals are sent to it, and its stack is the first task's.
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "machine/host/internal.h"

namespace pc {

namespace {

thread_local bool is_cpu_thread = false;
pthread_t cpu_thread_handle{};
pid_t cpu_thread_id = 0;
std::atomic<bool> cpu_thread_set{false};

}  // namespace

namespace internal {

bool on_cpu_thread() { return is_cpu_thread; }

void set_cpu_thread() {
  is_cpu_thread = true;
  cpu_thread_handle = pthread_self();
  cpu_thread_id = gettid();
  cpu_thread_set.store(true, std::memory_order_release);
}

void clear_cpu_thread() {
  cpu_thread_set.store(false, std::memory_order_release);
  is_cpu_thread = false;
}

bool cpu_thread_known() { return cpu_thread_set.load(std::memory_order_acquire); }
pthread_t cpu_thread() { return cpu_thread_handle; }
pid_t cpu_thread_tid() { return cpu_thread_id; }

}  // namespace internal

}  // namespace pc
