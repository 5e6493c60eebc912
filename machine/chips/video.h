// The colour display adapter: 80 x 25 text at B800:0000 (character, then attribute, 160 bytes a
// row), the hardware cursor position and its shape (start and end scan line; bit 5 of the start
// line hides it). Writing video memory is all a program has to do to be seen.
//
// Other host threads never read video memory directly: the CPU thread publishes a snapshot
// (at least every 16 ms while it runs, and every time it halts) when the screen or the cursor
// has changed, and readers take a consistent copy of the last one. A reader that wants to know
// at once when a new one is published waits on the wake descriptor.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;

struct CursorState {
  std::uint8_t column = 0, row = 0;     // 0-based
  std::uint8_t start_line = 6, end_line = 7;
  bool hidden() const { return (start_line & 0x20) != 0; }
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

struct Screen {
  std::array<std::uint8_t, kScreenBytes> cells{};  // character, attribute, ...
  CursorState cursor;
  std::uint64_t generation = 0;  // grows with every published snapshot (each one a change)
  // Grows with every publish, changed or not: a reader that sees it move after some event knows
  // the snapshot is as new as the screen was at a publish after that event.
  std::uint64_t checked = 0;
};

// CPU thread: the text memory itself and the hardware cursor (set by int 10h functions 01h, 02h).
std::uint8_t* text_memory();
CursorState cursor_state();
void set_cursor_position(std::uint8_t column, std::uint8_t row);
void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line);

// CPU thread: publish the current screen if it changed since the last publish (async-signal-
// safe; an unchanged screen costs a comparison of video memory and no system call).
void publish_screen();

// Any thread: the last published screen.
Screen screen_snapshot();

// The wake of one reader (the front end): a descriptor (an eventfd, made at the first call and
// kept; -1 when the host refuses one) that becomes readable at the first publish after
// want_screen_wake(). want_screen_wake() empties it and asks for that wake; call it before taking
// the snapshot, so that no publish falls between the two unseen. At most one wake comes between
// two calls, however often the screen is published.
int screen_wake_fd();
void want_screen_wake();

// Any thread: Screen::generation of the last publish, without copying the screen.
std::uint64_t screen_generation();

}  // namespace pc
