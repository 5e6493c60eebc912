// The keyboard controller (port 60h, IRQ 1). On the PC the controller holds the scan code of a
// key in its output buffer and raises IRQ 1; the BIOS's int 09h handler reads port 60h and files
// the key in the BIOS ring, and the controller raises IRQ 1 again for the next key it holds.
//
// Host: the front end and a key-script thread type (scan code, character) pairs into a bounded
// lock-free queue (several producers, one consumer: the CPU thread). The BIOS handler takes the
// whole pair with take_key(); port 60h reads the scan code of the key taken last.
#include "machine/chips/keyboard.h"

#include <array>
#include <atomic>

#include "machine/chips/internal.h"
#include "machine/chips/pic.h"
#include "machine/chips/ports.h"

namespace pc {

namespace {

constexpr std::size_t kQueueKeys = 64;  // a power of two

// A bounded queue after Vyukov: each cell's sequence number says whether it is free for the
// producer of a given position or filled for the consumer of it. Producers claim a position with a
// compare-exchange; nobody ever waits for another thread, so a signal handler may use it too.
struct Cell {
  std::atomic<std::size_t> sequence{0};
  Key key;
};

std::array<Cell, kQueueKeys> cells;
std::atomic<std::size_t> enqueue_position{0};
std::atomic<std::size_t> dequeue_position{0};
std::atomic<std::uint8_t> last_scan{0};

bool push(Key key) {
  std::size_t position = enqueue_position.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = cells[position % kQueueKeys];
    const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
    const auto lag = static_cast<std::ptrdiff_t>(sequence - position);
    if (lag == 0) {
      if (enqueue_position.compare_exchange_weak(position, position + 1,
                                                 std::memory_order_relaxed)) {
        cell.key = key;
        cell.sequence.store(position + 1, std::memory_order_release);
        return true;
      }
    } else if (lag < 0) {
      return false;  // full
    } else {
      position = enqueue_position.load(std::memory_order_relaxed);
    }
  }
}

std::optional<Key> pop() {
  const std::size_t position = dequeue_position.load(std::memory_order_relaxed);
  Cell& cell = cells[position % kQueueKeys];
  if (cell.sequence.load(std::memory_order_acquire) != position + 1) return std::nullopt;
  const Key key = cell.key;
  cell.sequence.store(position + kQueueKeys, std::memory_order_release);
  dequeue_position.store(position + 1, std::memory_order_relaxed);
  return key;
}

class KeyboardController final : public PortDevice {
 public:
  std::uint8_t read(std::uint16_t) override { return last_scan.load(std::memory_order_relaxed); }
  void write(std::uint16_t, std::uint8_t) override {}  // commands to the keyboard: ignored
};

KeyboardController controller;

}  // namespace

bool type_key(Key key) {
  if (!push(key)) return false;
  raise_irq(kIrqKeyboard);  // from another thread: by the wake-up signal
  return true;
}

bool queue_key(Key key) { return push(key); }

void keys_queued() { raise_irq(kIrqKeyboard); }

std::optional<Key> take_key() {
  std::optional<Key> key = pop();
  if (!key) return key;
  last_scan.store(key->scan, std::memory_order_relaxed);
  if (internal::keyboard_has_keys()) raise_irq(kIrqKeyboard);  // comes after this one's EOI
  return key;
}

namespace internal {

bool keyboard_has_keys() {
  const std::size_t position = dequeue_position.load(std::memory_order_relaxed);
  return cells[position % kQueueKeys].sequence.load(std::memory_order_acquire) == position + 1;
}

void reset_keyboard() {
  for (std::size_t i = 0; i < kQueueKeys; ++i)
    cells[i].sequence.store(i, std::memory_order_relaxed);
  enqueue_position.store(0, std::memory_order_relaxed);
  dequeue_position.store(0, std::memory_order_relaxed);
  last_scan.store(0, std::memory_order_relaxed);
}

void attach_keyboard() { attach_ports(kKeyboardDataPort, kKeyboardDataPort, controller); }

}  // namespace internal

}  // namespace pc
