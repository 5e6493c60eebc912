// The controller of the tick storm: slot 0, the program that installed the kernel. It draws
// commands at random from its seed and carries each out as the test console does, with Semafore
// raised, then checks the task table through the kernel's queries against its own model of what
// the commands must have left, and checks every test file that a disk task finished or left
// behind when it was killed.
#pragma once

#include <cstdint>
#include <string>

namespace stress {

struct RunLimits {
  double seconds = 30.0;
  std::uint64_t max_commands = 0;  // 0: no limit
  bool trace = false;              // print each command as it is issued
};

struct RunCounts {
  std::uint64_t commands = 0;
  std::uint64_t tasks_started = 0;
  std::uint64_t files = 0;            // finished test files found byte-exact
  std::uint64_t files_cut_short = 0;  // files of killed disk tasks found to be an exact prefix
  std::uint64_t sequence_hash = 0;    // of the commands issued, to compare replays
  int max_tasks = 0;                  // most slots occupied at once, slot 0 included
  std::uint32_t longest_kill_ticks = 0;  // ticks a killed task saw after its turn came, at most
};

// Runs commands until the time or the command limit, then winds down: every task resumed, woken
// and killed, every file checked. The kernel must be installed; it is still installed after.
RunCounts run_controller(std::uint64_t seed, const RunLimits& limits);

}  // namespace stress
