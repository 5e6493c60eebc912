// The terminal front end's thread: ncursesw set-up and teardown, the event loop (terminal input,
// signals, the held-back standard error, the screen's wake: a frame as soon as the processor
// publishes a changed screen, at most one every 20 ms except right after a key), drawing and
// keys.
//
// Host: this is the only file that includes the terminal library's header (with its macros off:
// their names, getch among them, clash with the machine's). The library is not thread-safe; only
// this thread calls it. It sets the terminal up and puts it back, reads and decodes the keys and
// gives the terminal's control strings; the frames are drawn by the front end's own picture of
// the terminal (terminal_picture.h), each in one write.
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
#include <cerrno>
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
#include "machine/frontend/terminal_picture.h"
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

// A capability's bytes as the terminal is to get them: without the padding ("$<5>", "$<2*/>"),
// the delays that terminals of the serial age needed, which the library's own output leaves out
// for terminals with flow control, as every terminal emulator has.
std::string terminal_string(const char* value) {
  std::string bytes;
  if (value == nullptr) return bytes;
  for (const char* c = value; *c != '\0'; ++c) {
    if (c[0] == '$' && c[1] == '<') {
      const char* end = c + 2;
      while ((*end >= '0' && *end <= '9') || *end == '.' || *end == '*' || *end == '/') ++end;
      if (*end == '>' && end > c + 2) {
        c = end;
        continue;
      }
    }
    bytes += *c;
  }
  return bytes;
}

std::string owned_capability(const char* name) { return terminal_string(capability(name)); }

// The control strings of the picture (terminal_picture.h), from the terminal's description.
TerminalStrings terminal_strings() {
  TerminalStrings strings;
  const std::string cup = capability("cup");  // open() refuses a terminal without one
  strings.move = [cup](int row, int column) {
    return terminal_string(tiparm(cup.c_str(), row, column));
  };
  strings.clear = owned_capability("clear");
  strings.normal = owned_capability("sgr0");
  strings.bold = owned_capability("bold");
  strings.blink = owned_capability("blink");
  strings.reverse = owned_capability("rev");
  const char* setaf = capability("setaf");
  const char* setab = capability("setab");
  if (has_colors() && setaf != nullptr && setab != nullptr) {
    strings.normal += owned_capability("op");  // the terminal's own colours
    strings.foreground = [format = std::string(setaf)](int colour) {
      return terminal_string(tiparm(format.c_str(), colour));
    };
    strings.background = [format = std::string(setab)](int colour) {
      return terminal_string(tiparm(format.c_str(), colour));
    };
  }
  if (const char* ech = capability("ech")) {
    strings.erase = [format = std::string(ech)](int count) {
      return terminal_string(tiparm(format.c_str(), count));
    };
  }
  strings.erase_in_colour = tigetflag("bce") > 0;
  strings.auto_margins = tigetflag("am") > 0;
  strings.late_wrap = tigetflag("xenl") > 0;
  strings.margins_off = owned_capability("rmam");
  strings.margins_on = owned_capability("smam");
  return strings;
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
  bool draw_status_bar(bool force);
  void draw_too_small();
  void make_looks();
  void send_frame(std::optional<TerminalPicture::Position> cursor);
  void park_cursor();
  void set_cursor_look(CursorLook look);

  int wake_fd_;
  SCREEN* screen_ = nullptr;
  TerminalPicture picture_{TerminalStrings{}};
  std::array<Look, 256> looks_{};  // the look of each PC attribute byte
  Look plain_;                     // the host's own text: grey on black, as the PC's 07h
  Look inverse_;                   // the host's bars: the same in reverse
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
  cbreak();  // Ctrl-C, Ctrl-Z and Ctrl-\ stay signals: the road out through the exit handlers
  noecho();
  nonl();  // Enter is 0Dh
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(25);
  if (has_colors()) start_color();
  picture_ = TerminalPicture(terminal_strings());
  make_looks();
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
  park_cursor();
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
  // The library's own refresh of its (blank) screen, now rather than at the next key read,
  // where it would wipe the picture; it also takes the screen back after a suspend.
  wnoutrefresh(stdscr);
  doupdate();
  picture_.resize(LINES, COLS);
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
    park_cursor();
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
  // Every key the terminal had is queued: the processor is woken once, now that this thread is
  // about to wait.
  if (typed_) keys_queued();
  return typed_ && !host_key_taken;
}

// Host: a key that finds the controller's queue full is lost, as a real keyboard beeps.
void Terminal::type(std::optional<Key> key) {
  if (key) typed_ = queue_key(*key) || typed_;
}

// One frame: true when the PC's screen or cursor changed (the status bar's figures, which
// change every second, do not count).
bool Terminal::draw_frame() {
  if (too_small_) {
    draw_too_small();
    send_frame(std::nullopt);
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
  const CursorLook look = look_of(screen.cursor);
  std::optional<TerminalPicture::Position> cursor;
  if (look != CursorLook::Hidden) cursor = {screen.cursor.row, screen.cursor.column};
  send_frame(cursor);
  set_cursor_look(look);
  return screen_changed;
}

bool Terminal::draw_screen(const Screen& screen) {
  bool drawn = full_redraw_;
  if (full_redraw_) {
    picture_.erase();
    picture_.repaint();
  }
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const auto at = static_cast<std::size_t>((row * kScreenColumns + column) * 2);
      if (!full_redraw_ && screen.cells[at] == shown_.cells[at] &&
          screen.cells[at + 1] == shown_.cells[at + 1]) {
        continue;
      }
      picture_.put(row, column, {kCp437[screen.cells[at]], looks_[screen.cells[at + 1]]});
      drawn = true;
    }
  }
  shown_ = screen;
  full_redraw_ = false;
  return drawn;
}

// The look of each attribute byte: bits 0-3 foreground (bit 3 bright), bits 4-6 background,
// bit 7 blink. Without colours, a background reads as reverse and a bright foreground as bold.
void Terminal::make_looks() {
  const bool colours = has_colors() && capability("setaf") != nullptr &&
                       capability("setab") != nullptr;
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    Look& look = looks_[static_cast<std::size_t>(attribute)];
    look = Look{};
    look.blink = (attribute & 0x80) != 0;
    if (!colours) {
      look.reverse = background != 0;
      look.bold = foreground > 7;
      continue;
    }
    int colour = kPcToCurses[static_cast<std::size_t>(foreground & 7)];
    if (foreground > 7 && COLORS >= 16) colour += 8;
    look.foreground = static_cast<std::uint8_t>(colour);
    look.bold = foreground > 7 && COLORS < 16;
    look.background = static_cast<std::uint8_t>(kPcToCurses[static_cast<std::size_t>(background)]);
  }
  plain_ = colours ? looks_[0x07] : Look{};
  inverse_ = plain_;
  inverse_.reverse = true;
}

// The frame in one write. A terminal that hung up takes nothing more; one that does not read
// blocks this thread here, as it would block any program writing to it.
void Terminal::send_frame(std::optional<TerminalPicture::Position> cursor) {
  const std::string bytes = picture_.frame(cursor);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// The terminal library moves the cursor from where it last left it when it puts the terminal
// back (at the end, at Ctrl-Z): the top left-hand corner, after its refresh in on_resize().
// Frames move it elsewhere, so it is put back there first, with the attributes normal.
void Terminal::park_cursor() {
  if (hung_up_ || picture_.rows() == 0 || picture_.columns() == 0) return;
  const std::string bytes = picture_.leave();
  [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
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
      picture_.text(kStatusRow, 0, " " + message_, inverse_, kScreenColumns);
      return true;
    }
    message_.clear();
    force = true;
  }
  // A panel at the right leaves the status bar the screen's width.
  const int columns = panel_place_.shown && panel_place_.column > 0 ? kScreenColumns : COLS;
  const auto text = status_bar_.update(columns, force);
  if (!text) return false;
  picture_.text(kStatusRow, 0, *text, inverse_, columns);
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
    const bool bar = i == 0 || (i + 1 == panel_place_.rows && !figures.hint.empty());
    picture_.text(row, panel_place_.column, text, bar ? inverse_ : plain_, panel_place_.columns);
  }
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
  for (int i = -1; i <= static_cast<int>(lines.size()); ++i) {
    const std::string text = i >= 0 && i < static_cast<int>(lines.size()) ? "  " + lines[i] : "";
    picture_.text(top + i + 1, left, text, inverse_, kWidth);
  }
}

// The console keeps running and reading keys meanwhile: Q still quits.
void Terminal::draw_too_small() {
  picture_.erase();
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
    picture_.text(row++, 0, line, plain_, static_cast<int>(std::strlen(line)));
  }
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
