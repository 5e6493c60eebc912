// The keyboard controller (port 60h, IRQ 1). The front end feeds it (scan code, character) pairs
// from any host thread; each key raises IRQ 1, whose BIOS handler (int 09h) moves it into the
// BIOS ring at 0040:001E, dropping it when the ring is full.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

inline constexpr std::uint16_t kKeyboardDataPort = 0x60;

struct Key {
  std::uint8_t scan = 0;  // BIOS scan code
  std::uint8_t ch = 0;    // character, 0 for keys without one
  friend bool operator==(Key, Key) = default;
};

// Queue a key as if it were typed. Safe from any thread; false when the controller's own queue
// is full. From the CPU thread the interrupt is raised at once, from another thread by signal.
bool type_key(Key key);

// The same without the interrupt yet, for a reader that takes several keys at a time: it queues
// them all and then raises IRQ 1 once with keys_queued(), the last thing it does before it
// waits again. The processor, woken by the interrupt, then does not wait for the reader: a
// woken thread often runs on the core of the thread that woke it, once that one sleeps.
bool queue_key(Key key);
void keys_queued();

// CPU side: the next key the controller holds, taken out (the int 09h handler uses it).
std::optional<Key> take_key();

}  // namespace pc
