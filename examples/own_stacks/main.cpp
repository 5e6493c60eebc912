// Tasks on stacks of the program's own.
//
// ActivateTask takes the top of a stack area that the program provides and keeps valid for the
// task's life (ExtStack); without one, a task runs on the stack inside its task record. Here
// the program takes one area from the heap for each task, starts three tasks that recurse to
// different depths on them, and reports for each the result and how far below the top of its
// stack its deepest frame lay. Only after the kernel has reaped every task are the areas given
// back.
//
// The kernel knows only the top of such a stack, not its size, so it guards none: a task that
// runs off the low end of its own area writes over whatever lies below. The areas here are
// sized well beyond the deepest recursion, with room for the host's signal frame that every
// timer interrupt pushes onto the interrupted stack.
//   clocktst-own-stacks --headless
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/clockint.h"
#include "machine/frontend/runner.h"
#include "machine/pc.h"

namespace {

constexpr int kTasks = 3;
constexpr std::size_t kStackBytes = 128 * 1024;
constexpr std::int16_t kSlice = 1;

struct Job {
  unsigned depth = 0;              // set by the main program before the task starts
  std::uint8_t* stack = nullptr;   // the low end of the task's stack area
  unsigned long result = 0;        // set by the task
  std::uintptr_t deepest = 0;      // lowest frame address the task reached
};
Job jobs[kMaxTasks];  // by slot
// Set once every task has been started: until then none finishes, so no slot is used twice.
std::atomic<bool> go{false};
std::atomic<int> tasks_done{0};

// 1 + 2 + ... + n, one frame per term, so that the depth of the recursion is the stack used.
// Each frame keeps a small buffer to make the frames large enough to notice.
unsigned long sum_down(unsigned n, Job& job) {
  volatile unsigned char frame_fill[64];
  frame_fill[0] = static_cast<unsigned char>(n);
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (job.deepest == 0 || here < job.deepest) job.deepest = here;
  if (n == 0) return 0;
  const unsigned long below = sum_down(n - 1, job);
  return n + below + (frame_fill[0] - static_cast<unsigned char>(n));
}

void worker() {
  Job& job = jobs[CurrTaskIndex];
  while (!go) pc::halt();
  for (int round = 0; round < 20; ++round) {
    job.result = sum_down(job.depth, job);
    pc::halt();  // let the other tasks have the processor between rounds
  }
  ++tasks_done;
  KillTask(CurrTaskIndex);
  for (;;) pc::halt();
}

int example_main(int, char**) {
  FastClock = 1;
  SetUpSystem();
  pc::atexit(RestoreSystem);

  const unsigned depths[kTasks] = {100, 200, 400};
  std::int16_t slots[kTasks];
  for (int i = 0; i < kTasks; ++i) {
    auto* stack = static_cast<std::uint8_t*>(pc::malloc(kStackBytes));
    if (stack == nullptr) {
      pc::printf("no memory for a stack of %zu bytes\n", kStackBytes);
      return 1;
    }
    for (;;) {
      // Semafore keeps the new task from starting before its job is filled in; a start still
      // pending from the previous task is tried again after the next tick.
      {
        const SemaforeHeld held;
        slots[i] = ActivateTask(worker, stack + kStackBytes, kSlice);
        if (slots[i] >= 0) jobs[slots[i]] = Job{depths[i], stack};
      }
      if (slots[i] >= 0) break;
      pc::halt();
    }
  }
  go = true;
  while (tasks_done < kTasks) pc::halt();
  while (NumberOfTasks > 1) pc::halt();  // reaped: no task runs on the areas any more

  int faults = 0;
  for (const std::int16_t slot : slots) {
    Job& job = jobs[slot];
    const auto top = reinterpret_cast<std::uintptr_t>(job.stack + kStackBytes);
    const std::uintptr_t used = top - job.deepest;
    const bool inside = job.deepest > reinterpret_cast<std::uintptr_t>(job.stack) && job.deepest < top;
    pc::printf("task %d: sum 1..%u = %lu; deepest frame %lu bytes below the top of its %zu-byte stack\n",
               slot, job.depth, job.result, static_cast<unsigned long>(used), kStackBytes);
    if (!inside || job.result != job.depth * (job.depth + 1ul) / 2) ++faults;
    pc::free(job.stack);
  }
  pc::printf("%s\n", faults == 0 ? "all tasks ran on their own stacks" : "a task went wrong");
  RestoreSystem();
  return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, example_main); }
