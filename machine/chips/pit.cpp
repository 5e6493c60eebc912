// The 8253/8254 programmable interval timer, channel 0 (IRQ 0). The chip counts its 1,193,182 Hz
// input down from a reload value (the divisor) and raises IRQ 0 each time the count wraps; the
// BIOS leaves the divisor at 0 (65536), 18.2 interrupts a second.
//
//   port 43h  control word: bits 7-6 channel (00 = 0), bits 5-4 access (00 latch the count,
//             01 low byte, 10 high byte, 11 low then high), bits 3-1 mode, bit 0 BCD.
//             The BIOS and the program use 36h: channel 0, low then high, mode 3, binary.
//   port 40h  channel 0: writes load the divisor in the chosen byte order; reads give the count.
//   ports 41h, 42h  channels 1 (memory refresh) and 2 (speaker): not modelled.
//
// Host: in real-time mode a POSIX timer fires at the rate the divisor gives; in manual mode the
// clock is the one a test steps with tick(), and the count reads as just reloaded.
#include "machine/chips/pit.h"

#include <time.h>

#include <atomic>

#include "machine/chips/internal.h"
#include "machine/chips/pic.h"
#include "machine/chips/ports.h"
#include "machine/host/diagnostics.h"
#include "machine/host/tick_placement.h"

namespace pc {

namespace {

constexpr std::uint8_t kChannelMask = 0xC0;
constexpr std::uint8_t kChannel0 = 0x00;
constexpr std::uint8_t kReadBack = 0xC0;  // 8254 read-back command: not modelled
constexpr std::uint8_t kAccessMask = 0x30;
constexpr std::uint8_t kAccessLatch = 0x00;
constexpr std::uint8_t kAccessLow = 0x10;
constexpr std::uint8_t kAccessHigh = 0x20;
constexpr std::uint8_t kAccessLowHigh = 0x30;
constexpr std::uint32_t kFullCount = 0x10000;

struct Channel0 {
  std::uint8_t access = kAccessLowHigh;
  std::uint16_t reload = 0;      // as written; 0 counts as 65536
  bool write_high_next = false;  // low/high order: the next write is the high byte
  bool read_high_next = false;
  bool latched = false;
  std::uint16_t latch = 0;
  timespec loaded_at{};  // when the divisor took effect (real-time count)
};

Channel0 channel;
std::atomic<std::uint32_t> divisor{kFullCount};
std::atomic<std::int64_t> period_ns{0};  // one period of the divisor, in host nanoseconds
PC_TICK_STATE std::atomic<std::uint64_t> timer_signals{0};

std::uint16_t current_count() {
  const std::uint32_t d = divisor.load(std::memory_order_relaxed);
  if (!internal::host_timer_running()) return static_cast<std::uint16_t>(d);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto elapsed_ns = (now.tv_sec - channel.loaded_at.tv_sec) * 1'000'000'000LL +
                          (now.tv_nsec - channel.loaded_at.tv_nsec);
  const auto input_ticks = static_cast<std::uint64_t>(elapsed_ns) * kPitInputHz / 1'000'000'000u;
  return static_cast<std::uint16_t>(d - input_ticks % d);
}

void load_divisor() {
  const std::uint32_t d = channel.reload == 0 ? kFullCount : channel.reload;
  divisor.store(d, std::memory_order_relaxed);
  const std::int64_t period = internal::period_ns_of(d);
  period_ns.store(period, std::memory_order_relaxed);
  internal::restart_publish_count();
  clock_gettime(CLOCK_MONOTONIC, &channel.loaded_at);
  internal::set_host_timer_period(period);
}

void write_control(std::uint8_t value) {
  if ((value & kChannelMask) == kReadBack) {
    diagnostic("port 43h: timer read-back command not modelled");
    return;
  }
  if ((value & kChannelMask) != kChannel0) {
    diagnostic("port 43h: timer channels 1 and 2 not modelled");
    return;
  }
  const auto access = static_cast<std::uint8_t>(value & kAccessMask);
  if (access == kAccessLatch) {
    channel.latch = current_count();
    channel.latched = true;
    channel.read_high_next = false;
    return;
  }
  channel.access = access;
  channel.write_high_next = false;
  channel.read_high_next = false;
}

void write_channel0(std::uint8_t value) {
  switch (channel.access) {
    case kAccessLow:
      channel.reload = value;
      load_divisor();
      break;
    case kAccessHigh:
      channel.reload = static_cast<std::uint16_t>(value << 8);
      load_divisor();
      break;
    default:  // low, then high: the new divisor takes effect with the high byte
      if (!channel.write_high_next) {
        channel.reload = static_cast<std::uint16_t>((channel.reload & 0xFF00) | value);
        channel.write_high_next = true;
      } else {
        channel.reload = static_cast<std::uint16_t>((channel.reload & 0x00FF) | (value << 8));
        channel.write_high_next = false;
        load_divisor();
      }
      break;
  }
}

std::uint8_t read_channel0() {
  const std::uint16_t count = channel.latched ? channel.latch : current_count();
  bool high = channel.access == kAccessHigh;
  if (channel.access == kAccessLowHigh) {
    high = channel.read_high_next;
    channel.read_high_next = !channel.read_high_next;
  }
  if (high || channel.access != kAccessLowHigh) channel.latched = false;
  return static_cast<std::uint8_t>(high ? count >> 8 : count);
}

class Pit final : public PortDevice {
 public:
  std::uint8_t read(std::uint16_t port) override {
    if (port == kPitChannel0Port) return read_channel0();
    if (port != kPitControlPort) diagnostic("port 41h/42h: timer channels 1 and 2 not modelled");
    return 0xFF;
  }
  void write(std::uint16_t port, std::uint8_t value) override {
    if (port == kPitChannel0Port) {
      write_channel0(value);
    } else if (port == kPitControlPort) {
      write_control(value);
    } else {
      diagnostic("port 41h/42h: timer channels 1 and 2 not modelled");
    }
  }
};

Pit pit_device;

}  // namespace

std::uint32_t pit_divisor() { return divisor.load(std::memory_order_relaxed); }

double pit_rate_hz() { return static_cast<double>(kPitInputHz) / pit_divisor(); }

void tick() { raise_irq(kIrqTimer); }

std::uint64_t host_timer_signals() { return timer_signals.load(std::memory_order_relaxed); }

namespace {
std::atomic<void (*)()> timer_probe{nullptr};
}  // namespace

// The pointer is in place before the timer's line is told to look, and the line is told to stop
// looking before it goes (the line's look at it finds null in between).
void set_timer_probe(void (*probe)()) {
  if (probe != nullptr) {
    timer_probe.store(probe, std::memory_order_release);
    internal::signal_line_extras.fetch_or(internal::kLineTimerProbe, std::memory_order_release);
  } else {
    internal::signal_line_extras.fetch_and(static_cast<std::uint8_t>(~internal::kLineTimerProbe),
                                           std::memory_order_release);
    timer_probe.store(nullptr, std::memory_order_release);
  }
}

namespace internal {

void reset_pit() {
  channel = Channel0{};
  divisor.store(kFullCount, std::memory_order_relaxed);
  period_ns.store(internal::period_ns_of(kFullCount), std::memory_order_relaxed);
  timer_signals.store(0, std::memory_order_relaxed);
  clock_gettime(CLOCK_MONOTONIC, &channel.loaded_at);
}

void attach_pit() { attach_ports(kPitChannel0Port, kPitControlPort, pit_device); }

void count_host_timer_signal() { timer_signals.fetch_add(1, std::memory_order_relaxed); }

std::int64_t timer_period_ns() { return period_ns.load(std::memory_order_relaxed); }

std::int64_t period_ns_of(std::uint32_t divisor) {
  return static_cast<std::int64_t>((std::uint64_t{divisor} * 1'000'000'000u + kPitInputHz / 2) /
                                   kPitInputHz);
}

void run_timer_probe() {
  if (auto probe = timer_probe.load(std::memory_order_acquire)) probe();
}

}  // namespace internal

}  // namespace pc
