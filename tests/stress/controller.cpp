// The controller and its model. The model holds, per slot, what the commands issued so far must
// have left in the table: the task kind, its suspend and kill counts and the sleep it was given.
// Commands are drawn from the model alone, never from what the tasks happen to have done, so the
// same seed gives the same sequence of commands however the ticks fall. The one thing that
// depends on time, the reaping of a killed task, is waited for: after each command, every killed
// task that can be reaped (its suspend count is 0) must be reaped before the next command.
//
// The controller uses the host library (files, strings, the heap) only with Semafore raised: no
// task runs meanwhile, so no task can be switched away inside a host lock that it holds.
#include "controller.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <chrono>
#include <cstdio>

#include "machine/pc.h"
#include "stress.h"

namespace stress {

namespace {

constexpr std::int16_t kFirstSlot = 1;
constexpr int kMaxDiskTasks = 12;       // DOS has 15 file handles for the program
constexpr std::uint32_t kKillSpanTicks = 1;  // counted ticks a killed task may see after its turn
constexpr double kStartTimeout_s = 5.0;
constexpr double kReapTimeout_s = 10.0;

// splitmix64: the controller's own generator, so that nothing else draws from it.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

enum class Command : std::uint8_t { Start, Kill, Suspend, Resume, Sleep, SuspendAll, UnSuspendAll, BadSlot };
constexpr const char* kCommandNames[] = {"start", "kill", "suspend", "resume", "sleep",
                                         "suspend-all", "unsuspend-all", "bad-slot"};

struct Model {
  std::array<Kind, kMaxTasks> kind{};  // None: free
  std::array<std::int16_t, kMaxTasks> suspend{}, kill{};
  std::array<std::uint32_t, kMaxTasks> sleep{}, serial{};
  std::array<std::uint32_t, kMaxTasks> sleep_tick{};  // Timer.Ticks when the sleep was set
  std::array<bool, kMaxTasks> file_checked{};

  bool occupied(std::int16_t k) const { return kind[k] != Kind::None; }
  bool reapable(std::int16_t k) const { return occupied(k) && kill[k] != 0 && suspend[k] == 0; }
  int count() const {
    int n = 0;
    for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) n += occupied(k);
    return n;
  }
  int disk_tasks() const {
    int n = 0;
    for (auto k : kind) n += k == Kind::Disk;
    return n;
  }
  std::int16_t lowest_free() const {
    for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
      if (!occupied(k)) return k;
    }
    return -1;
  }
  std::int16_t highest_occupied() const {
    for (std::int16_t k = kMaxTasks - 1; k >= kFirstSlot; --k) {
      if (occupied(k)) return k;
    }
    return 0;
  }
};

// Lets the tasks run (the controller halts) until done() holds or the time is up.
template <typename Done>
bool wait_until(Done done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    pc::halt();
  }
  return true;
}

void wait_ticks(std::uint32_t ticks) {
  const auto from = static_cast<std::uint32_t>(ReadTimer());
  wait_until([&] { return static_cast<std::uint32_t>(ReadTimer()) - from >= ticks; }, 5.0);
}

// The host file of a test file, or nothing when it does not exist.
bool read_host_file(const char* name, std::string& out) {
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

class Controller {
 public:
  Controller(std::uint64_t seed, const RunLimits& limits) : random_{seed}, limits_(limits) {}

  RunCounts run() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limits_.seconds);
    check_table();
    while (std::chrono::steady_clock::now() < end &&
           (limits_.max_commands == 0 || counts_.commands < limits_.max_commands)) {
      wait_ticks(1 + random_.below(64));
      issue(draw());
      check_finished_files();
    }
    wind_down();
    return counts_;
  }

 private:
  Random random_;
  RunLimits limits_;
  Model model_;
  RunCounts counts_;
  std::uint32_t next_serial_ = 1;
  std::int16_t last_started_ = -1;  // the slot of the start to wait for, or -1

  std::int16_t random_occupied() {
    std::array<std::int16_t, kMaxTasks> slots{};
    int n = 0;
    for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
      if (model_.occupied(k)) slots[n++] = k;
    }
    return n == 0 ? std::int16_t{-1} : slots[random_.below(static_cast<std::uint32_t>(n))];
  }

  std::int16_t random_suspended() {
    std::array<std::int16_t, kMaxTasks> slots{};
    int n = 0;
    for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
      if (model_.occupied(k) && model_.suspend[k] != 0) slots[n++] = k;
    }
    return n == 0 ? random_occupied() : slots[random_.below(static_cast<std::uint32_t>(n))];
  }

  // A command fit for the model: starts while slots are free, the others on occupied slots.
  Command draw() {
    const bool can_start = model_.lowest_free() > 0;
    const bool any = model_.count() > 0;
    for (;;) {
      const std::uint32_t r = random_.below(100);
      if (r < 35) {
        if (can_start) return Command::Start;
      } else if (!any) {
        continue;
      } else if (r < 50) {
        return Command::Kill;
      } else if (r < 65) {
        return Command::Suspend;
      } else if (r < 82) {
        return Command::Resume;
      } else if (r < 95) {
        return Command::Sleep;
      } else if (r < 97) {
        return Command::SuspendAll;
      } else if (r < 99) {
        return Command::UnSuspendAll;
      } else {
        return Command::BadSlot;
      }
    }
  }

  void note(Command c, std::int64_t slot, std::int64_t arg) {
    for (std::int64_t v : {static_cast<std::int64_t>(c), slot, arg}) {
      counts_.sequence_hash = (counts_.sequence_hash ^ static_cast<std::uint64_t>(v)) * 0x100000001B3ull;
    }
    ++counts_.commands;
    if (limits_.trace) {
      std::printf("%llu %s %lld %lld\n", static_cast<unsigned long long>(counts_.commands),
                  kCommandNames[static_cast<int>(c)], static_cast<long long>(slot),
                  static_cast<long long>(arg));
    }
  }

  void issue(Command c) {
    {
      const SemaforeHeld held;
      switch (c) {
        case Command::Start: start(); break;
        case Command::Kill: kill(random_occupied()); break;
        case Command::Suspend: suspend(random_occupied()); break;
        case Command::Resume: resume(random_suspended()); break;
        case Command::Sleep: sleep(random_occupied(), random_.below(400)); break;
        case Command::SuspendAll: suspend_all(); break;
        case Command::UnSuspendAll: unsuspend_all(); break;
        case Command::BadSlot: bad_slot(); break;
      }
    }
    if (c == Command::Start) wait_for_start();
    reap_reapable();
    const SemaforeHeld held;
    check_table();
    counts_.max_tasks = std::max(counts_.max_tasks, static_cast<int>(NumberOfTasks));
  }

  void start() {
    const std::int16_t slot = model_.lowest_free();
    const bool disk = model_.disk_tasks() < kMaxDiskTasks && random_.below(100) < 30;
    const Kind kind = disk ? Kind::Disk : Kind::Busy;
    const auto priority = static_cast<std::int16_t>(1 + random_.below(8));
    const std::uint32_t serial = next_serial_++;
    note(Command::Start, slot, priority * (disk ? -1 : 1));
    registration[slot].kind = kind;
    registration[slot].serial = serial;
    record[slot].serial = 0;
    record[slot].progress = 0;
    record[slot].saw_kill = false;
    record[slot].first_kill_tick = 0;
    record[slot].last_kill_tick = 0;
    record[slot].guarded_ticks = 0;
    record[slot].handle = -1;
    record[slot].file_done = false;
    const std::int16_t got = ActivateTask(disk ? DiskTask : BusyTask, nullptr, priority);
    if (got != slot) report(Fault::WrongActivation, slot, got);
    if (got < 0) return;
    model_.kind[got] = kind;
    model_.serial[got] = serial;
    model_.suspend[got] = model_.kill[got] = 0;
    model_.sleep[got] = 0;
    model_.file_checked[got] = false;
    last_started_ = got;
    ++counts_.tasks_started;
  }

  void wait_for_start() {
    const std::int16_t slot = last_started_;
    if (slot < 0) return;
    last_started_ = -1;
    const std::uint32_t serial = model_.serial[slot];
    if (!wait_until([&] { return IsTaskActive(slot) == 1 && record[slot].serial == serial; },
                    kStartTimeout_s)) {
      report(Fault::NotStarted, slot, IsTaskActive(slot), record[slot].serial);
    }
  }

  void kill(std::int16_t k) {
    note(Command::Kill, k, 0);
    KillTask(k);
    ++model_.kill[k];
  }

  void suspend(std::int16_t k) {
    note(Command::Suspend, k, 0);
    SuspendTask(k);
    ++model_.suspend[k];
  }

  void resume(std::int16_t k) {
    note(Command::Resume, k, 0);
    UnSuspendTask(k);
    if (model_.suspend[k] != 0) --model_.suspend[k];
  }

  void sleep(std::int16_t k, std::uint32_t decisions) {
    note(Command::Sleep, k, decisions);
    SetTaskSleep(k, decisions);
    model_.sleep[k] = decisions;
    model_.sleep_tick[k] = static_cast<std::uint32_t>(ReadTimer());
  }

  void suspend_all() {
    note(Command::SuspendAll, 0, 0);
    SuspendAllTasks();
    for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
      if (model_.occupied(k)) ++model_.suspend[k];
    }
  }

  void unsuspend_all() {
    note(Command::UnSuspendAll, 0, 0);
    UnSuspendAllTasks();
    for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
      if (model_.occupied(k) && model_.suspend[k] != 0) --model_.suspend[k];
    }
  }

  // Slots outside the range of each operation change nothing; the queries answer -1.
  void bad_slot() {
    static constexpr std::int16_t kBad[] = {-1, 32, 33, 100, -32768, 32767};
    const std::int16_t slot = kBad[random_.below(std::size(kBad))];
    note(Command::BadSlot, slot, 0);
    KillTask(slot);
    KillTask(0);  // the main program cannot be killed
    SuspendTask(slot);
    UnSuspendTask(slot);
    SetTaskSleep(slot, 5);
    if (IsTaskActive(slot) != -1 || IsTaskSuspended(slot) != -1 || IsTaskToBeKilled(slot) != -1 ||
        GetTaskTimer(slot) != -1 || GetTaskSleepTimer(slot) != -1) {
      report(Fault::TableField, slot, IsTaskActive(slot), IsTaskSuspended(slot));
    }
  }

  // Every killed task that can be reaped must be, before the next command.
  void reap_reapable() {
    for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
      if (!model_.reapable(k)) continue;
      if (!wait_until([&] { return IsTaskActive(k) == 0; }, kReapTimeout_s)) {
        report(Fault::NotReaped, k, IsTaskActive(k), IsTaskToBeKilled(k));
        continue;
      }
      const SemaforeHeld held;
      after_reaping(k);
    }
  }

  // What a reaped task leaves: its test file (closed here if the task was killed with it open,
  // as DOS closes the files of a program that ends) and its record of the ticks it saw.
  void after_reaping(std::int16_t k) {
    if (record[k].saw_kill) {
      const std::uint32_t span =
          record[k].last_kill_tick - record[k].first_kill_tick - record[k].guarded_ticks;
      counts_.longest_kill_ticks = std::max(counts_.longest_kill_ticks, span);
      if (span > kKillSpanTicks) report(Fault::KillTooSlow, k, span, kKillSpanTicks);
    }
    if (model_.kind[k] == Kind::Disk) {
      const int handle = record[k].handle;
      if (handle != -1) {
        pc::close(handle);
        record[k].handle = -1;
      }
      if (!model_.file_checked[k]) check_file(k, record[k].file_done);
    }
    model_.kind[k] = Kind::None;
    model_.suspend[k] = model_.kill[k] = 0;
  }

  void check_finished_files() {
    const SemaforeHeld held;
    for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
      if (model_.kind[k] == Kind::Disk && !model_.file_checked[k] && record[k].file_done) {
        check_file(k, true);
      }
    }
  }

  // A finished file must hold every piece; a cut-short one a whole number of them.
  void check_file(std::int16_t k, bool finished) {
    model_.file_checked[k] = true;
    const std::uint32_t serial = model_.serial[k];
    char name[32];
    file_name(serial, name);
    std::string actual;
    const bool exists = read_host_file(name, actual);
    ::unlink(name);
    const std::size_t pieces = file_pieces(serial);
    if (finished) {
      if (!exists || actual != file_bytes(serial, pieces)) {
        report(Fault::FileContents, k, serial, static_cast<std::int64_t>(actual.size()));
      } else {
        ++counts_.files;
      }
      return;
    }
    if (!exists) return;  // killed before it opened its file
    for (std::size_t p = 0; p <= pieces; ++p) {
      const std::string expected = file_bytes(serial, p);
      if (expected.size() == actual.size()) {
        if (expected == actual) {
          ++counts_.files_cut_short;
          return;
        }
        break;
      }
      if (expected.size() > actual.size()) break;
    }
    report(Fault::FileContents, k, serial, static_cast<std::int64_t>(actual.size()));
  }

  // The table as the queries show it, against the model. Run with Semafore raised.
  void check_table() {
    int active = 0;
    for (std::int16_t k = 0; k < kMaxTasks; ++k) active += IsTaskActive(k) == 1;
    if (NumberOfTasks != 1 + model_.count() || active != NumberOfTasks) {
      report(Fault::TableCount, -1, NumberOfTasks, active);
    }
    if (LastTaskIndex() != model_.highest_occupied()) {
      report(Fault::TableCount, LastTaskIndex(), model_.highest_occupied());
    }
    if (CurrTaskIndex != 0 || IsTaskActive(0) != 1 || IsTaskToBeKilled(0) != 0 || IsTaskSuspended(0) != 0) {
      report(Fault::TableField, 0, CurrTaskIndex, IsTaskToBeKilled(0));
    }
    for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
      if (!model_.occupied(k)) {
        if (IsTaskActive(k) != 0) report(Fault::TableField, k, IsTaskActive(k), 0);
        continue;
      }
      if (IsTaskActive(k) != 1 || IsTaskSuspended(k) != model_.suspend[k] ||
          IsTaskToBeKilled(k) != model_.kill[k]) {
        report(Fault::TableField, k, IsTaskSuspended(k) * 1000 + IsTaskToBeKilled(k),
               model_.suspend[k] * 1000 + model_.kill[k]);
      }
      check_sleep(k);
    }
  }

  // A sleep is counted down once per scheduling decision, and there is at most one decision per
  // tick: what is left lies between the sleep given less the ticks since, and the sleep given.
  void check_sleep(std::int16_t k) {
    const auto left = static_cast<std::uint32_t>(GetTaskSleepTimer(k));
    const std::uint32_t elapsed = static_cast<std::uint32_t>(ReadTimer()) - model_.sleep_tick[k];
    const std::uint32_t given = model_.sleep[k];
    if (left > given || (given > elapsed && left < given - elapsed)) {
      report(Fault::TableField, k, left, given);
    }
  }

  // Everything resumed and woken; every task must then make progress; then all are killed, and
  // reaped, and every file is checked.
  void wind_down() {
    {
      const SemaforeHeld held;
      for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
        if (!model_.occupied(k)) continue;
        SetTaskSleep(k, 0);
        model_.sleep[k] = 0;
        while (IsTaskSuspended(k) > 0) UnSuspendTask(k);
        model_.suspend[k] = 0;
      }
    }
    reap_reapable();
    std::array<std::uint64_t, kMaxTasks> before{};
    for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) before[k] = record[k].progress;
    const bool moved = wait_until([&] {
      for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
        if (model_.occupied(k) && record[k].progress == before[k]) return false;
      }
      return true;
    }, kReapTimeout_s);
    if (!moved) {
      for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
        if (model_.occupied(k) && record[k].progress == before[k]) report(Fault::Starved, k);
      }
    }
    check_finished_files();
    {
      const SemaforeHeld held;
      for (std::int16_t k = kFirstSlot; k < kMaxTasks; ++k) {
        if (!model_.occupied(k)) continue;
        KillTask(k);
        ++model_.kill[k];
      }
    }
    reap_reapable();
    const SemaforeHeld held;
    check_table();
    if (NumberOfTasks != 1) report(Fault::TableCount, -1, NumberOfTasks, 1);
  }
};

}  // namespace

RunCounts run_controller(std::uint64_t seed, const RunLimits& limits) {
  Controller controller(seed, limits);
  return controller.run();
}

}  // namespace stress
