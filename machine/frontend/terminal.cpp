// The terminal front end's thread: ncursesw set-up and teardown, the event loop (terminal input,
// signals, the held-back standard error, the screen's wake: a frame as soon as the processor
// publishes a changed screen, at most one every 20 ms except right after a key), drawing and
// keys.
//
// Host: this is the only file that includes the terminal library's header (with its macros off:
// their names, getch among them, clash with the machine's). The library is not thread-safe; only
// this thread calls it.
#define NCURSES_NOMACROS
#include <curses.h>
#undef OK

#include "machine/frontend/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <future>

#include "machine/chips/keyboard.h"
#include "machine/chips/processor_park.h"
#include "machine/chips/video.h"
#include "machine/frontend/cp437.h"
#include "machine/frontend/host_keys.h"
#include "machine/frontend/keys.h"
#include "machine/frontend/program_end.h"
#include "machine/frontend/signal_watch.h"
#include "machine/frontend/status_bar.h"
#include "machine/frontend/task_panel.h"
#include "machine/frontend/terminal_keys.h"
#include "machine/frontend/terminal_restore.h"
#include "machine/frontend/trace_output.h"
#include "machine/host/trace.h"
#include "machine/machine.h"

namespace pc {
namespace {

// The processor's publish of a changed screen wakes the loop (video.h). Frames of the PC's
// screen come at most every kFrameMs while it keeps changing; for kAfterKeyMs after a key each
// change is drawn as soon as it is published, so that the key's answer shows at once. Without a
// wake the loop looks once a second, when the status bar's figures change, and every kLookMs
// while the task panel is shown (its figures move with every tick) or while it waits for the
// foreground or for the program's end to be typed.
using Clock = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::milliseconds(20);
constexpr auto kAfterKey = std::chrono::milliseconds(40);
constexpr int kIdleMs = 1000;
constexpr int kLookMs = 100;
constexpr int kStatusRow = kScreenRows;  // the terminal row under the PC's screen

// The PC's colour numbers (blue 1, green 2, cyan 3, red 4, magenta 5, brown 6, grey 7) in the
// terminal library's order.
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,
                                              COLOR_CYAN,  COLOR_RED,     COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

// A terminal capability string, or nullptr when the terminal has none.
const char* capability(const char* name) {
  char* value = tigetstr(name);
  return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

std::string undo_sequences() {
  std::string undo;
  for (const char* name : {"sgr0", "Se", "cnorm", "rmkx", "rmcup"}) {
    if (const char* value = capability(name)) undo += value;
  }
  return undo;
}

void use_utf8_locale() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The terminal library keeps a frame's output in a buffer of its own and writes it at the end of
// doupdate(), one write a frame (more only when a frame outgrows the buffer). It does so only
// once it counts its screen as running: from newterm() until the screen has once been left with
// endwin() and taken back by a refresh, it counts the screen as never set up, a state meant for
// programs that move the cursor with the low-level mvcur() and never refresh, and flushes its
// buffer at every cursor move, so that such a move shows at once. A frame of a dialog then went
// to the terminal in about 25 writes, each a wake-up of the terminal's reader, and the answer to
// a key arrived in pieces over a few hundred microseconds. Leaving and taking back the screen
// once, before anything has been drawn, puts the library in its running state for good (the
// suspend with Ctrl-Z below goes the same way). The terminal sees the alternate screen entered,
// left and entered again, all before the first frame.
void take_running_mode() {
  def_prog_mode();
  endwin();
  doupdate();
}

enum class CursorLook { Hidden, Underline, Block };

// The PC's cursor covers scan lines start_line to end_line of an 8-line cell: the usual
// underline is 6-7, anything taller reads as a block; bit 5 of the start line hides it.
CursorLook look_of(const CursorState& cursor) {
  if (cursor.hidden() || cursor.row >= kScreenRows || cursor.column >= kScreenColumns) {
    return CursorLook::Hidden;
  }
  return cursor.end_line - cursor.start_line >= 3 ? CursorLook::Block : CursorLook::Underline;
}

class Terminal {
 public:
  explicit Terminal(int wake_fd) : wake_fd_(wake_fd) {}
  std::optional<std::string> open();
  void run();
  void close();

 private:
  void on_signals(SignalSet signals);
  void on_resize();
  void suspend();
  bool in_background() const;
  void wait_for_foreground() const;
  bool input_ended(const pollfd& input) const;
  bool read_keys();
  void type(std::optional<Key> key);
  bool frame_allowed(Clock::time_point now) const;
  bool host_key(char32_t c);
  void run_host_command(const HostKeyResult& result);
  void place_panel();
  bool draw_panel(bool force);
  void draw_help();
  int frame_timeout_ms() const;
  bool draw_frame();
  bool draw_screen(const Screen& screen);
  void draw_cursor(const CursorState& cursor);
  bool draw_status_bar(bool force);
  void draw_too_small();
  attr_t cell_look(std::uint8_t attribute, short& pair);
  short colour_pair(int foreground, int background);
  void set_cursor_look(CursorLook look);

  int wake_fd_;
  SCREEN* screen_ = nullptr;
  Screen shown_{};          // what the terminal shows now
  bool full_redraw_ = true;
  bool too_small_ = false;
  bool hung_up_ = false;      // the terminal went away: nothing more is read or drawn
  bool background_ = false;   // continued in the background: the terminal is the shell's
  std::optional<CursorLook> sent_look_;  // the look the terminal has, if known
  std::optional<CursorState> drawn_cursor_;  // the cursor of the last frame sent
  bool screen_due_ = false;   // a wake came that no frame has drawn yet
  bool typed_ = false;        // read_keys() gave the PC a key
  Clock::time_point last_frame_{};  // the last frame that drew a change of the PC's screen
  Clock::time_point last_key_{};
  std::array<short, 256> pairs_{};  // colour pair per foreground/background, 0 = not yet
  StatusBar status_bar_;
  HostKeys host_keys_;
  TaskPanel panel_;
  bool panel_wanted_ = true;
  PanelPlace panel_place_;
  std::vector<std::string> panel_drawn_;
  bool help_shown_ = false;
  std::string message_;  // a host command's answer, in the status row for a few seconds
  std::chrono::steady_clock::time_point message_until_{};
};

std::optional<std::string> Terminal::open() {
  use_utf8_locale();
  wait_for_foreground();
  const std::string term = getenv("TERM") ? getenv("TERM") : "";
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) return "cannot start the terminal (TERM=" + term + ")";
  // A terminal that cannot put the cursor where it is told would draw the screen as one long
  // line: refused, as an unknown one is.
  if (capability("cup") == nullptr) {
    endwin();
    delscreen(screen_);
    return "the terminal cannot move its cursor (TERM=" + term +
           "): the console needs one that can, such as xterm-256color or tmux-256color";
  }
  take_running_mode();
  cbreak();  // Ctrl-C, Ctrl-Z and Ctrl-\ stay signals: the road out through the exit handlers
  noecho();
  nonl();  // Enter is 0Dh
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(25);
  if (has_colors()) start_color();
  define_terminal_key_aliases();
  arm_terminal_restore(undo_sequences());
  hold_back_stderr();
  on_resize();
  return std::nullopt;
}

void Terminal::run() {
  pollfd fds[4] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd_, POLLIN, 0},
                   {held_back_stderr_fd(), POLLIN, 0}, {screen_wake_fd(), POLLIN, 0}};
  for (;;) {
    const SignalSet signals = wait_for_events(fds, 4, frame_timeout_ms());
    if (fds[1].revents != 0) return;
    bool typed = false;  // keys went to the PC, and none to the host
    if (signals != 0) on_signals(signals);
    if (fds[0].revents != 0 && input_ended(fds[0])) {
      // The terminal hung up (its window closed, the connection dropped) or its input ended:
      // the program ends as on SIGHUP, and the terminal is neither read nor drawn again.
      hung_up_ = true;
      on_ending_signal(SIGHUP);
    } else if (fds[0].revents != 0) {
      typed = read_keys();
      last_key_ = Clock::now();
    }
    if (fds[3].revents != 0) screen_due_ = true;
    fds[3].fd = screen_due_ ? -1 : screen_wake_fd();  // a wake waiting for its frame is not polled
    fds[0].fd = hung_up_ || background_ ? -1 : STDIN_FILENO;
    if (fds[2].revents != 0) drain_held_back_stderr();
    fds[2].fd = held_back_stderr_fd();  // -1 (not watched) once the holding buffer is full
    retry_program_end();
    if (background_ && !in_background()) {  // brought back to the foreground
      background_ = false;
      reset_prog_mode();
      sent_look_.reset();
      on_resize();
    }
    if (terminal_restored() || hung_up_ || background_) continue;
    if (screen_due_ && !frame_allowed(Clock::now())) continue;  // the timeout says when
    if (typed && !screen_due_ && !full_redraw_) {
      // Keys went to the PC and nothing else wants drawing: the loop sleeps at once, and the
      // publish of the answer wakes it. The processor is woken by the key meanwhile, often on
      // this very core, where a frame drawn now (with nothing new in it) would hold it off.
      want_screen_wake();  // a publish from here on wakes the loop; one before it shows here:
      if (screen_generation() == shown_.generation) continue;
    }
    screen_due_ = false;
    fds[3].fd = screen_wake_fd();
    want_screen_wake();  // before the snapshot: a publish after it wakes the loop again
    if (draw_frame()) last_frame_ = Clock::now();
  }
}

// Hang-up or error on the terminal, or readable with nothing to read: the end of its input.
bool Terminal::input_ended(const pollfd& input) const {
  if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  int unread = 0;
  return (input.revents & POLLIN) != 0 && ioctl(STDIN_FILENO, FIONREAD, &unread) == 0 &&
         unread == 0;
}

bool Terminal::frame_allowed(Clock::time_point now) const {
  return now - last_frame_ >= kFrame || now - last_key_ < kAfterKey;
}

int Terminal::frame_timeout_ms() const {
  if (background_) return kLookMs;
  if (!screen_due_) return program_end_requested() || panel_place_.shown ? kLookMs : kIdleMs;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(last_frame_ + kFrame - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

void Terminal::close() {
  if (terminal_restored()) return;  // a fatal stop has put the terminal back already
  endwin();
  // endwin leaves the cursor's shape as we set it; the terminal's reset goes out through stdio.
  if (const char* reset = capability("Se")) putp(reset);
  std::fflush(stdout);
  delscreen(screen_);
  release_terminal();
}

void Terminal::on_signals(SignalSet signals) {
  for (int signal = 1; signal <= 64; ++signal) {
    if ((signals & signal_bit(signal)) == 0) continue;
    if (signal == SIGWINCH) {
      if (!background_) on_resize();
    } else if (is_stop_signal(signal)) {
      suspend();
    } else if (is_ending_signal(signal)) {
      on_ending_signal(signal);
    }
  }
}

void Terminal::on_resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  too_small_ = LINES < kScreenRows || COLS < kScreenColumns;
  full_redraw_ = true;
  place_panel();
}

// Ctrl-Z (or SIGTTIN, SIGTTOU): give the terminal back, stop, and take it again when continued
// in the foreground. Continued in the background, the terminal stays the shell's until the
// process is brought to the foreground (the loop looks every 100 ms).
void Terminal::suspend() {
  if (hung_up_) return;
  if (!background_) {
    def_prog_mode();
    endwin();
    if (const char* reset = capability("Se")) putp(reset);
    std::fflush(stdout);
  }
  // Stopped from this thread itself: a stop sent to the process would be taken by another
  // thread, and this one could run on and take the terminal back before it stopped too.
  raise(SIGSTOP);
  background_ = in_background();
  if (background_) return;
  reset_prog_mode();
  sent_look_.reset();
  on_resize();
}

// Another process group has the terminal (the shell, or a job in the foreground).
bool Terminal::in_background() const {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground > 0 && foreground != getpgrp();
}

// Started in the background (clocktst &): stopped until brought to the foreground, as the host
// stops a background program that would set up the terminal.
void Terminal::wait_for_foreground() const {
  while (in_background()) raise(SIGSTOP);
}

// Whether keys went to the PC and none to the host (whose commands may want a frame).
bool Terminal::read_keys() {
  typed_ = false;
  bool host_key_taken = false;
  wint_t c = 0;
  for (int got; (got = wget_wch(stdscr, &c)) != ERR;) {
    if (host_key(got == KEY_CODE_YES ? 0 : static_cast<char32_t>(c))) {
      host_key_taken = true;
      continue;
    }
    if (got == KEY_CODE_YES) {
      type(key_for_terminal_code(static_cast<int>(c)));
    } else if (c == 0x1B) {
      // Alt is Esc followed at once by the key.
      wint_t next = 0;
      const int after = wget_wch(stdscr, &next);
      if (after == ERR) {
        type(key_for_char(0x1B));
      } else if (after != KEY_CODE_YES && alt_key_for_char(static_cast<char32_t>(next))) {
        type(alt_key_for_char(static_cast<char32_t>(next)));
      } else {
        type(key_for_char(0x1B));
        type(after == KEY_CODE_YES ? key_for_terminal_code(static_cast<int>(next))
                                   : key_for_char(static_cast<char32_t>(next)));
      }
    } else {
      type(key_for_char(static_cast<char32_t>(c)));
    }
  }
  return typed_ && !host_key_taken;
}

// Host: a key that finds the controller's queue full is lost, as a real keyboard beeps.
void Terminal::type(std::optional<Key> key) {
  if (key) typed_ = type_key(*key) || typed_;
}

// One frame: true when the PC's screen or cursor changed (the status bar's figures, which
// change every second, do not count).
bool Terminal::draw_frame() {
  if (too_small_) {
    draw_too_small();
    doupdate();
    set_cursor_look(CursorLook::Hidden);
    return true;
  }
  const Screen screen = screen_snapshot();
  const bool full = full_redraw_;
  bool screen_changed = full || drawn_cursor_ != screen.cursor;
  if (full || screen.generation != shown_.generation) {
    screen_changed = draw_screen(screen) || screen_changed;
  }
  const bool bar_changed = draw_status_bar(full);
  const bool panel_changed = draw_panel(full);
  if (help_shown_ && (screen_changed || full)) draw_help();
  if (!screen_changed && !bar_changed && !panel_changed) return false;  // nothing to send
  drawn_cursor_ = screen.cursor;
  draw_cursor(screen.cursor);
  doupdate();
  set_cursor_look(look_of(screen.cursor));
  return screen_changed;
}

bool Terminal::draw_screen(const Screen& screen) {
  bool drawn = full_redraw_;
  if (full_redraw_) {
    werase(stdscr);
    clearok(curscr, TRUE);
  }
  // Each run of changed cells in a row goes to the library in one call, which copies the cells
  // as they are (no cursor to advance, no control characters to expand: every glyph of the
  // code page is one printable column), a third cheaper than a cell at a time.
  std::array<cchar_t, kScreenColumns> run;
  for (int row = 0; row < kScreenRows; ++row) {
    int length = 0;
    for (int column = 0; column <= kScreenColumns; ++column) {
      const auto at = static_cast<std::size_t>((row * kScreenColumns + column) * 2);
      const bool changed = column < kScreenColumns &&
                           (full_redraw_ || screen.cells[at] != shown_.cells[at] ||
                            screen.cells[at + 1] != shown_.cells[at + 1]);
      if (!changed) {
        if (length > 0) mvwadd_wchnstr(stdscr, row, column - length, run.data(), length);
        length = 0;
        continue;
      }
      short pair = 0;
      const attr_t look = cell_look(screen.cells[at + 1], pair);
      const wchar_t glyph[2] = {static_cast<wchar_t>(kCp437[screen.cells[at]]), L'\0'};
      setcchar(&run[static_cast<std::size_t>(length++)], glyph, look, pair, nullptr);
      drawn = true;
    }
  }
  shown_ = screen;
  full_redraw_ = false;
  return drawn;
}

// Attribute byte: bits 0-3 foreground (bit 3 bright), bits 4-6 background, bit 7 blink.
attr_t Terminal::cell_look(std::uint8_t attribute, short& pair) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  attr_t look = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
  if (!has_colors()) {
    pair = 0;
    return look | (background != 0 ? A_REVERSE : A_NORMAL) | (foreground > 7 ? A_BOLD : 0);
  }
  if (foreground > 7 && COLORS < 16) look |= A_BOLD;
  pair = colour_pair(foreground, background);
  return look;
}

short Terminal::colour_pair(int foreground, int background) {
  short& pair = pairs_[static_cast<std::size_t>(background << 4 | foreground)];
  if (pair == 0) {
    int fg = kPcToCurses[static_cast<std::size_t>(foreground & 7)];
    if (foreground > 7 && COLORS >= 16) fg += 8;
    const int allocated = alloc_pair(fg, kPcToCurses[static_cast<std::size_t>(background)]);
    pair = allocated > 0 ? static_cast<short>(allocated) : -1;
  }
  return pair > 0 ? pair : 0;
}

void Terminal::draw_cursor(const CursorState& cursor) {
  if (look_of(cursor) != CursorLook::Hidden) wmove(stdscr, cursor.row, cursor.column);
  wnoutrefresh(stdscr);
}

// The cursor's shape through the terminal's DECSCUSR capability (Ss) where it has one, else the
// terminal library's visibility levels. Sent only when it changes.
void Terminal::set_cursor_look(CursorLook look) {
  if (sent_look_ == look) return;
  sent_look_ = look;
  if (look == CursorLook::Hidden) {
    curs_set(0);
    return;
  }
  if (const char* shape = capability("Ss")) {
    curs_set(1);
    putp(tiparm(shape, look == CursorLook::Block ? 1 : 3));  // blinking block, blinking underline
    std::fflush(stdout);  // putp writes through stdio, not the library's own buffer
  } else {
    curs_set(look == CursorLook::Block ? 2 : 1);
  }
}

bool Terminal::draw_status_bar(bool force) {
  if (LINES <= kStatusRow) return false;
  if (!message_.empty()) {
    if (std::chrono::steady_clock::now() < message_until_) {
      wattrset(stdscr, A_REVERSE);
      std::string text = " " + message_;
      text.resize(kScreenColumns, ' ');
      mvwaddnstr(stdscr, kStatusRow, 0, text.c_str(), kScreenColumns);
      wattrset(stdscr, A_NORMAL);
      return true;
    }
    message_.clear();
    force = true;
  }
  // A panel at the right leaves the status bar the screen's width.
  const int columns = panel_place_.shown && panel_place_.column > 0 ? kScreenColumns : COLS;
  const auto text = status_bar_.update(columns, force);
  if (!text) return false;
  wattrset(stdscr, A_REVERSE);
  mvwaddnstr(stdscr, kStatusRow, 0, text->c_str(), columns);
  if (columns == COLS) wclrtoeol(stdscr);
  for (int x = static_cast<int>(text->size()); x < columns; ++x) {
    mvwaddch(stdscr, kStatusRow, x, ' ');
  }
  wattrset(stdscr, A_NORMAL);
  return true;
}

// --- Host keys, the task panel and the help overlay ------------------------------------------

// A key for the host (the prefix, what follows it, any key while the help is shown) is taken
// here and never reaches the PC.
bool Terminal::host_key(char32_t c) {
  if (help_shown_) {
    help_shown_ = false;
    full_redraw_ = true;
    return true;
  }
  const HostKeyResult result = host_keys_.feed(c);
  if (!result.taken) return false;
  run_host_command(result);
  return true;
}

void Terminal::run_host_command(const HostKeyResult& result) {
  auto say = [this](std::string text) {
    message_ = std::move(text);
    message_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  };
  switch (result.command) {
    case HostCommand::None: break;
    case HostCommand::PassPrefix: type(key_for_char(kHostPrefix)); break;
    case HostCommand::PauseOrResume:
      if (processor_paused()) {
        resume_processor();
        say("resumed");
      } else {
        pause_processor();
        say(processor_paused() ? "paused: Ctrl-] s steps a tick, Ctrl-] p resumes" : "not paused");
      }
      break;
    case HostCommand::Step:
      if (!processor_paused()) {
        say("not paused: Ctrl-] p pauses first");
      } else {
        step_processor(result.count);
        say("stepping " + std::to_string(result.count) + (result.count == 1 ? " tick" : " ticks"));
      }
      break;
    case HostCommand::WriteTrace: {
      if (!trace::recording()) {
        say(start_trace_for_key() ? "recording the trace from now: Ctrl-] t again writes it"
                                  : "no memory for the trace");
        break;
      }
      const std::string path = trace_path_for_key();
      const std::string error = write_trace_now(path);
      say(error.empty() ? "trace written to " + path : "trace not written: " + error);
      break;
    }
    case HostCommand::TogglePanel:
      panel_wanted_ = !panel_wanted_;
      full_redraw_ = true;
      place_panel();
      break;
    case HostCommand::Help: help_shown_ = true; full_redraw_ = true; break;
    case HostCommand::Quit:
      resume_processor();
      request_program_end(0);
      break;
  }
}

void Terminal::place_panel() {
  panel_place_ = panel_wanted_ && !too_small_ ? panel_place(COLS, LINES) : PanelPlace{};
  trace::set_watching(panel_place_.shown);
  panel_drawn_.clear();
}

bool Terminal::draw_panel(bool force) {
  if (!panel_place_.shown) return false;
  panel_.add(task_view());
  PanelFigures figures;
  figures.lost_ticks = lost_ticks();
  figures.paused = processor_paused();
  figures.hint = host_key_hint();
  const std::vector<std::string> lines = panel_.lines(panel_place_, figures);
  if (!force && lines == panel_drawn_) return false;
  for (int i = 0; i < panel_place_.rows; ++i) {
    const int row = panel_place_.row + i;
    const std::string& text = i < static_cast<int>(lines.size()) ? lines[i] : std::string();
    wattrset(stdscr, i == 0 || (i + 1 == panel_place_.rows && !figures.hint.empty()) ? A_REVERSE
                                                                                     : A_NORMAL);
    mvwaddnstr(stdscr, row, panel_place_.column, text.c_str(), panel_place_.columns);
    for (int x = static_cast<int>(text.size()); x < panel_place_.columns; ++x) {
      mvwaddch(stdscr, row, panel_place_.column + x, ' ');
    }
  }
  wattrset(stdscr, A_NORMAL);
  panel_drawn_ = lines;
  return true;
}

// The host keys over the middle of the terminal's picture of the screen (the PC's video memory
// is untouched; the cells under it are drawn again when it closes).
void Terminal::draw_help() {
  const std::vector<std::string> lines = host_key_help();
  constexpr int kWidth = 54;
  const int top = (kScreenRows - static_cast<int>(lines.size()) - 2) / 2;
  const int left = (kScreenColumns - kWidth) / 2;
  wattrset(stdscr, A_REVERSE);
  for (int i = -1; i <= static_cast<int>(lines.size()); ++i) {
    std::string text = i >= 0 && i < static_cast<int>(lines.size()) ? "  " + lines[i] : "";
    text.resize(kWidth, ' ');
    mvwaddnstr(stdscr, top + i + 1, left, text.c_str(), kWidth);
  }
  wattrset(stdscr, A_NORMAL);
}

// The console keeps running and reading keys meanwhile: Q still quits.
void Terminal::draw_too_small() {
  werase(stdscr);
  char size[96];
  std::snprintf(size, sizeof size, "Terminal too small: %d x %d needed, have %d x %d", kScreenColumns,
                kScreenRows, COLS, LINES);
  const char* lines[] = {
      size,
      "",
      "The console runs on meanwhile, and Q still quits.",
      "For 25 rows: make the window taller or its font smaller; or quit and type",
      "  printf '\\e[8;25;80t'",
      "in the shell, which xterm and most other terminals take as a resize to 80 x 25",
      "(in tmux: close a split, or  tmux resize-window -x 80 -y 25 ).",
  };
  int row = 0;
  for (const char* line : lines) {
    if (row >= LINES) break;
    mvwaddnstr(stdscr, row++, 0, line, COLS);
  }
  wnoutrefresh(stdscr);
}

}  // namespace

std::optional<std::string> TerminalFrontEnd::start() {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return "cannot start the terminal front end";
  std::promise<std::optional<std::string>> opened;
  auto result = opened.get_future();
  thread_ = std::thread([this, &opened] {
    block_machine_signals();
    give_thread_alt_stack();
    Terminal terminal(wake_fd_);
    auto error = terminal.open();
    const bool ok = !error;
    opened.set_value(std::move(error));
    if (!ok) return;
    terminal.run();
    terminal.close();
  });
  auto error = result.get();
  if (error) {
    thread_.join();
    close(wake_fd_);
  }
  return error;
}

void TerminalFrontEnd::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  thread_.join();
  close(wake_fd_);
}

}  // namespace pc
