// What the host's peers are known to break in, each shown not to happen here, with the kernel
// switching tasks at about 20 kHz:
//   - errno: every task keeps its own across switches, and halting leaves it alone;
//   - signal masks: every task runs with the mask the machine was booted with, also after a
//     switch that took a task away while it halted inside sigsuspend;
//   - EINTR: a DOS write that blocks on the host (standard output into a pipe nobody drains
//     for a while) is interrupted by thousands of timer signals and still takes every byte;
//   - host locks: tasks that allocate, free and format all the time never deadlock, because
//     the C runtime's heap runs with interrupts masked and formatting takes no lock.
// (A stuck terminal is the front end's; debugging under the timer signal is in the README.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "kernel_run.h"
#include "machine/chips/ports.h"
#include "machine/dos/dos.h"
#include "machine/runtime/crt.h"

namespace reliability {
namespace {

constexpr int kTasks = 6;

volatile std::uint64_t faults[kMaxTasks];
volatile std::uint64_t rounds[kMaxTasks];
sigset_t boot_mask;

sigset_t current_mask() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

bool same_mask(const sigset_t& a, const sigset_t& b) {
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&a, s) != sigismember(&b, s)) return false;
  }
  return true;
}

class HostHazards : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < kMaxTasks; ++k) {
      faults[k] = 0;
      rounds[k] = 0;
    }
    pc::set_diagnostics_quiet(true);
    pc::boot({.clock = pc::ClockMode::RealTime, .standard_output = standard_output()});
    boot_mask = current_mask();
    FastClock = 1;
    SetUpSystem();
    // About 20 kHz: channel 0 reprogrammed after the kernel's fast clock, as the tick storm does.
    pc::cli();
    pc::outportb(0x43, 0x36);
    pc::outportb(0x40, 60);
    pc::outportb(0x40, 0);
    pc::sti();
  }
  virtual pc::StandardOutput standard_output() const { return pc::StandardOutput::Screen; }

  void TearDown() override {
    RestoreSystem();
    FastClock = 0;
    pc::power_off();
  }

  static void start_tasks(TaskFunc task) {
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(start_and_wait(task, static_cast<std::int16_t>(1 + i % 3)), i + 1);
  }

  // Lets the tasks run until each has made `wanted` rounds and many ticks have passed.
  static void run_rounds(std::uint64_t wanted, std::uint32_t ticks) {
    const std::uint32_t from = Timer.Ticks;
    EXPECT_TRUE(run_until([&] {
      if (Timer.Ticks - from < ticks) return false;
      for (int k = 1; k <= kTasks; ++k) {
        if (rounds[k] < wanted) return false;
      }
      return true;
    }, 30.0)) << "a task stopped making progress";
    for (int k = 1; k <= kTasks; ++k) EXPECT_EQ(faults[k], 0u) << "slot " << k;
  }
};

// Sets an errno of its own, then spins through many ticks (and so many switches) checking it;
// every third task also halts now and then.
void errno_task() {
  const std::int16_t me = CurrTaskIndex;
  for (;;) {
    const int own = 7000 + me * 100 + static_cast<int>(rounds[me] % 100);
    errno = own;
    for (int i = 0; i < 20000; ++i) {
      if (errno != own) faults[me] = faults[me] + 1;
    }
    if (me % 3 == 0) pc::halt();
    if (errno != own) faults[me] = faults[me] + 1;
    rounds[me] = rounds[me] + 1;
  }
}

TEST_F(HostHazards, EveryTaskKeepsItsOwnErrnoAcrossSwitchesAndHalts) {
  start_tasks(errno_task);
  ::close(-1);  // the main program's own errno: EBADF
  ASSERT_EQ(errno, EBADF);
  run_rounds(20, 40000);
  EXPECT_EQ(errno, EBADF) << "the main program's errno changed while it halted and was switched";
}

// Reads its signal mask again and again; every other task halts in each round, so that it is
// taken off the processor inside sigsuspend, whose mask differs while it waits.
void mask_task() {
  const std::int16_t me = CurrTaskIndex;
  for (;;) {
    for (int i = 0; i < 200; ++i) {
      if (!same_mask(current_mask(), boot_mask)) faults[me] = faults[me] + 1;
    }
    if (me % 2 == 0) pc::halt();
    rounds[me] = rounds[me] + 1;
  }
}

TEST_F(HostHazards, EveryTaskRunsWithTheBootMaskAfterEverySwitch) {
  start_tasks(mask_task);
  run_rounds(50, 40000);
  EXPECT_TRUE(same_mask(current_mask(), boot_mask)) << "the main program's mask changed";
  EXPECT_FALSE(sigismember(&boot_mask, pc::timer_signal())) << "the processor cannot take the timer";
}

// Allocates, formats into its own buffer, draws random numbers and frees, all the time.
void allocating_task() {
  const std::int16_t me = CurrTaskIndex;
  for (;;) {
    void* blocks[8];
    for (auto& b : blocks) b = pc::malloc(16 + static_cast<std::size_t>(pc::rand() % 512));
    char text[64];
    std::snprintf(text, sizeof text, "slot %d round %llu", me, static_cast<unsigned long long>(rounds[me]));
    for (auto* b : blocks) {
      if (b == nullptr) faults[me] = faults[me] + 1;
      pc::free(b);
    }
    rounds[me] = rounds[me] + 1;
  }
}

TEST_F(HostHazards, TasksThatAllocateAndFormatAllTheTimeNeverDeadlock) {
  start_tasks(allocating_task);
  run_rounds(2000, 40000);
}

// EINTR: a task writes 1 MiB to standard output, which is the host's and a pipe that a host
// thread drains only now and then, so the DOS write blocks on the host again and again while the
// timer fires. (DOS's file calls refuse a FIFO: only a standard device reaches a pipe.)
constexpr std::size_t kPipeBytes = 1024 * 1024;
volatile bool pipe_done = false;
volatile std::uint64_t pipe_bytes_taken = 0;

void pipe_writer_task() {
  const std::int16_t me = CurrTaskIndex;
  char block[512];
  std::memset(block, 'p', sizeof block);
  for (std::size_t sent = 0; sent < kPipeBytes; sent += sizeof block) {
    const int n = pc::write(1, block, sizeof block);
    if (n != static_cast<int>(sizeof block)) faults[me] = faults[me] + 1;
    pipe_bytes_taken = pipe_bytes_taken + static_cast<std::uint64_t>(n > 0 ? n : 0);
  }
  pipe_done = true;
  for (;;) pc::halt();
}

// Standard output is a pipe from before the boot until the test has read it all.
class HostHazardsPipe : public HostHazards {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(ends_), 0);
    saved_stdout_ = ::dup(STDOUT_FILENO);
    ::dup2(ends_[1], STDOUT_FILENO);
    ::close(ends_[1]);
    HostHazards::SetUp();
  }
  void TearDown() override {
    HostHazards::TearDown();
    give_stdout_back();
  }
  pc::StandardOutput standard_output() const override { return pc::StandardOutput::Host; }
  void give_stdout_back() {
    if (saved_stdout_ < 0) return;
    ::dup2(saved_stdout_, STDOUT_FILENO);  // the pipe's last write end: its reader sees the end
    ::close(saved_stdout_);
    saved_stdout_ = -1;
  }
  int ends_[2] = {-1, -1};
  int saved_stdout_ = -1;
};

TEST_F(HostHazardsPipe, ADosWriteBlockedOnTheHostIsInterruptedButTakesEveryByte) {
  pipe_done = false;  // an earlier run of this test in the same process
  pipe_bytes_taken = 0;
  std::size_t received = 0;
  std::thread drain([&] {
    pc::block_machine_signals();
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends_[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) received += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // drains slowly
    }
    ::close(ends_[0]);
  });
  const std::uint64_t signals = pc::host_timer_signals();
  EXPECT_EQ(start_and_wait(pipe_writer_task, 2), 1);  // no ASSERT: the drain must be joined
  EXPECT_TRUE(run_until([] { return pipe_done; }, 60.0));
  give_stdout_back();
  drain.join();
  EXPECT_EQ(faults[1], 0u) << "a DOS write came back short or failed";
  EXPECT_EQ(pipe_bytes_taken, kPipeBytes);
  EXPECT_EQ(received, kPipeBytes);
  EXPECT_GT(pc::host_timer_signals() - signals, 1000u) << "the timer hardly fired meanwhile";
}

}  // namespace
}  // namespace reliability
