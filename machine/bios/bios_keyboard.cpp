// The keyboard BIOS. int 09h (IRQ 1) takes each key from the keyboard controller and stores it,
// as a word with the scan code high and the character low, in the type-ahead ring of 16 words at
// 0040:001E-003D. The word at 0040:001A (head) is the offset of the next key to read, the one at
// 0040:001C (tail) the offset of the next free entry; head = tail means empty, and one entry stays
// unused so that a full ring (tail + 2 = head) can be told from an empty one: a key that finds the
// ring full is dropped. int 16h reads the ring: 00h waits for a key and takes it, 01h looks at
// the next key without taking it (zero flag set when there is none), 02h returns the shift flags
// at 0040:0017.
#include "machine/bios/bios.h"
#include "machine/bios/bios_private.h"
#include "machine/chips/keyboard.h"
#include "machine/chips/memory.h"
#include "machine/chips/pic.h"
#include "machine/chips/ports.h"
#include "machine/chips/registers.h"
#include "machine/host/trace.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <climits>

namespace pc {

namespace {

constexpr std::uint16_t kBdaShiftFlags = 0x0017;  // byte: Ins, Caps, Num, Scroll, Alt, Ctrl, shifts
constexpr std::uint16_t kBdaKbdRingStart = 0x0080;  // word: first entry of the ring
constexpr std::uint16_t kBdaKbdRingEnd = 0x0082;    // word: one past its last entry

// Ctrl-Break: the keyboard sends the Scroll Lock / Break scan code with no character; the BIOS
// stores the word 0000h and issues int 1Bh, which programs hook to learn of the break.
constexpr std::uint8_t kBreakScan = 0x46;

std::uint16_t head() { return peek(kBiosDataSegment, kBdaKbdHead); }
std::uint16_t tail() { return peek(kBiosDataSegment, kBdaKbdTail); }

std::uint16_t next_entry(std::uint16_t offset) {
  const auto next = static_cast<std::uint16_t>(offset + 2);
  return next >= kBdaKbdBufferEnd ? kBdaKbdBufferStart : next;
}

bool ring_empty() { return head() == tail(); }

// Keys waiting in the ring (for the trace).
std::uint16_t ring_fill() {
  const int bytes = tail() - head();
  const int ring_bytes = kBdaKbdBufferEnd - kBdaKbdBufferStart;
  return static_cast<std::uint16_t>((bytes < 0 ? bytes + ring_bytes : bytes) / 2);
}

std::atomic<std::uint64_t> keys_taken{0};
std::atomic<int> key_read_waiters{0};
static_assert(sizeof(std::atomic<std::uint64_t>) == sizeof(std::uint64_t));
static_assert(std::endian::native == std::endian::little);

// Host: waiters sleep on the low half of the count (a futex word), which every key changes;
// one counter, so that the count a waiter read and the word it sleeps on always agree.
std::uint32_t* keys_taken_word() { return reinterpret_cast<std::uint32_t*>(&keys_taken); }

void note_key_taken() {
  keys_taken.fetch_add(1, std::memory_order_seq_cst);
  if (key_read_waiters.load(std::memory_order_seq_cst) > 0) {
    syscall(SYS_futex, keys_taken_word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
}

// Stores a key word at the tail; false (and the key dropped) when the ring is full.
bool store_key(std::uint16_t word) {
  const std::uint16_t at = tail();
  const std::uint16_t after = next_entry(at);
  if (after == head()) return false;
  poke(kBiosDataSegment, at, word);
  poke(kBiosDataSegment, kBdaKbdTail, after);
  return true;
}

std::uint16_t peek_key() { return peek(kBiosDataSegment, head()); }

std::uint16_t take_ring_key() {
  const std::uint16_t word = peek_key();
  poke(kBiosDataSegment, kBdaKbdHead, next_entry(head()));
  trace::note(trace::Kind::KeyboardFill, -1, ring_fill());
  return word;
}

bool ring_has_key() { return !ring_empty(); }

// Interrupts stay masked while the ring is examined; the wait for a key halts with them enabled,
// since only the keyboard interrupt can bring one. The halt lasts until a key is in the ring
// (another task may take it before the mask is set again, hence the loop).
void wait_for_key() {
  while (ring_empty()) {
    sti();
    halt_until(ring_has_key);
    cli();
  }
}

}  // namespace

std::uint64_t keys_read() { return keys_taken.load(std::memory_order_relaxed); }

void wait_for_key_read(std::uint64_t seen, int timeout_ms) {
  key_read_waiters.fetch_add(1, std::memory_order_seq_cst);
  if (keys_taken.load(std::memory_order_seq_cst) == seen) {
    const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
    syscall(SYS_futex, keys_taken_word(), FUTEX_WAIT_PRIVATE, static_cast<std::uint32_t>(seen),
            &timeout, nullptr, 0);
  }
  key_read_waiters.fetch_sub(1, std::memory_order_seq_cst);
}

void bios::reset_keyboard_ring() {
  poke(kBiosDataSegment, kBdaKbdHead, kBdaKbdBufferStart);
  poke(kBiosDataSegment, kBdaKbdTail, kBdaKbdBufferStart);
  poke(kBiosDataSegment, kBdaKbdRingStart, kBdaKbdBufferStart);
  poke(kBiosDataSegment, kBdaKbdRingEnd, kBdaKbdBufferEnd);
  pokeb(kBiosDataSegment, kBdaShiftFlags, 0);
}

// One key per interrupt: the controller raises IRQ 1 again while it holds more.
void bios_keyboard_interrupt(RegisterFrame&) {
  if (const auto key = take_key()) {
    if (key->scan == kBreakScan && key->ch == 0) {
      store_key(0x0000);
      RegisterFrame regs{};
      regs.ds = kDataSegment;
      interrupt(kVectorCtrlBreak, regs);
    } else {
      const std::uint16_t word = make_word(key->scan, key->ch);
      if (store_key(word)) trace::note_key(word, ring_fill());
    }
  }
  outportb(kPicCommandPort, kPicEndOfInterrupt);
}

void bios_keyboard_service(RegisterFrame& regs) {
  switch (high_byte(regs.ax)) {
    case 0x00:
    case 0x10:  // the enhanced keyboard's read: the same keys here
      wait_for_key();
      regs.ax = take_ring_key();
      note_key_taken();
      break;
    case 0x01:
    case 0x11:
      if (ring_empty()) {
        set_zero(regs, true);
      } else {
        set_zero(regs, false);
        regs.ax = peek_key();
      }
      break;
    case 0x02:
    case 0x12:
      set_low_byte(regs.ax, peekb(kBiosDataSegment, kBdaShiftFlags));
      break;
    default:
      report_unmodelled_function(kVectorKeyboardBios, high_byte(regs.ax));
      break;
  }
}

}  // namespace pc
