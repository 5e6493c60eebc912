// The violations of a storm: a fixed log that task code can append to from any slot (one masking
// window, no lock, no allocation), read out by the controller at the end.
#include <array>
#include <cstdio>

#include "machine/pc.h"
#include "stress.h"

namespace stress {

namespace {

constexpr std::size_t kLogEntries = 256;  // the first ones are kept; the count goes on

std::array<Violation, kLogEntries> log_entries;
volatile std::uint64_t logged;

constexpr const char* kFaultNames[] = {
    "task ran in another slot",        "task found another registration",
    "suspended task ran",              "sleeping task ran",
    "checksum wrong",                  "errno changed under the task",
    "disk task failed",                "killed task ran on",
    "killed task not reaped",          "activated task not started",
    "activation took another slot",    "task count wrong",
    "task field wrong",                "runnable task starved",
    "test file wrong",                 "removal left the machine changed",
};
static_assert(std::size(kFaultNames) == static_cast<std::size_t>(Fault::Count));

}  // namespace

const char* fault_name(Fault fault) { return kFaultNames[static_cast<int>(fault)]; }

void report(Fault fault, std::int16_t slot, std::int64_t a, std::int64_t b) {
  const bool were_enabled = pc::interrupts_enabled();
  pc::cli();
  const std::uint64_t n = logged;
  if (n < kLogEntries) log_entries[n] = Violation{fault, slot, a, b};
  logged = n + 1;
  if (were_enabled) pc::sti();
}

std::uint64_t violation_count() { return logged; }

std::string violation_lines(std::size_t max_lines) {
  std::string out;
  const std::uint64_t n = logged;
  for (std::size_t i = 0; i < n && i < kLogEntries && i < max_lines; ++i) {
    const Violation& v = log_entries[i];
    char line[160];
    std::snprintf(line, sizeof line, "violation: %s (slot %d: %lld, %lld)\n", fault_name(v.fault),
                  v.slot, static_cast<long long>(v.a), static_cast<long long>(v.b));
    out += line;
  }
  return out;
}

}  // namespace stress
