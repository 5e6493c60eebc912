// The key-script player thread.
#include "machine/frontend/key_player.h"

#include <optional>
#include <string>

#include "machine/frontend/keys.h"
#include "machine/frontend/screen_png.h"
#include "machine/frontend/screen_text.h"
#include "machine/frontend/snap_file.h"
#include "machine/machine.h"

namespace pc {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

KeyPlayer::KeyPlayer(std::vector<KeyAction> actions, KeyPlayerHost host, bool quit_at_end,
                     KeyPlayerTiming timing)
    : actions_(std::move(actions)), host_(std::move(host)), quit_at_end_(quit_at_end),
      timing_(timing) {}

KeyPlayer::~KeyPlayer() { stop(); }

void KeyPlayer::start() {
  read_at_start_ = host_.keys_read();
  thread_ = std::thread([this] { run(); });
}

void KeyPlayer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void KeyPlayer::run() {
  block_machine_signals();
  for (const KeyAction& action : actions_) {
    if (!play(action)) return;
  }
  if (!quit_at_end_ || !wait_for_reads(1)) return;
  if (!type(*key_for_char('Q'))) return;
  // The program should be on its way out now; if it is still here much later, it is stuck in
  // something that Q does not end.
  if (sleep_for(timing_.read_limit)) host_.fail("the program did not end after the script's Q");
}

bool KeyPlayer::play(const KeyAction& action) {
  return std::visit(Overloaded{
                        [this](const TypeKeyAction& a) { return type(a.key); },
                        [this](const WaitAction& a) {
                          return sleep_for(std::chrono::milliseconds(a.ms));
                        },
                        [this](const UntilAction& a) { return until(a.text); },
                        [this](const SnapAction& a) { return snap(a.path); },
                        [this](const HostAction& a) { return host_action(a); },
                    },
                    action);
}

int KeyPlayer::waiting_keys() {
  const std::uint64_t read = host_.keys_read() - read_at_start_;
  return read >= typed_ ? 0 : static_cast<int>(typed_ - read);
}

// Waits until fewer than `limit` of our keys wait unread. A program that takes none of them for
// read_limit has stopped reading the keyboard: that fails the script.
bool KeyPlayer::wait_for_reads(int limit) {
  // Measured by the clock: a wait may end early (a key taken by the program meanwhile).
  auto progress = std::chrono::steady_clock::now();
  int last_waiting = waiting_keys();
  while (waiting_keys() >= limit) {
    if (!pause_for_read()) return false;
    const int waiting = waiting_keys();
    const auto now = std::chrono::steady_clock::now();
    if (waiting < last_waiting) progress = now;
    last_waiting = waiting;
    if (now - progress >= timing_.read_limit) {
      host_.fail("the program took no key for " +
                 std::to_string(timing_.read_limit.count() / 1000) + " s");
      return false;
    }
  }
  return true;
}

bool KeyPlayer::type(Key key) {
  if (!wait_for_reads(timing_.keys_ahead)) return false;
  while (!host_.type(key)) {  // the controller's own queue is full (keys from the terminal too)
    if (!sleep_for(timing_.poll)) return false;
  }
  ++typed_;
  return true;
}

bool KeyPlayer::until(const std::string& text) {
  for (auto waited = std::chrono::milliseconds(0); waited < timing_.until_limit;
       waited += timing_.poll) {
    if (screen_shows(host_.screen(), text)) return true;
    if (!sleep_for(timing_.poll)) return false;
  }
  host_.fail("{until " + text + "}: not on the screen after " +
             std::to_string(timing_.until_limit.count() / 1000) + " s");
  return false;
}

bool KeyPlayer::snap(const std::string& path) {
  if (!wait_for_reads(1)) return false;
  const std::uint64_t seen = host_.screen().generation;
  for (auto waited = std::chrono::milliseconds(0);
       host_.screen().generation == seen && waited < timing_.read_limit &&
       !(host_.paused && host_.paused());
       waited += timing_.poll) {
    if (!sleep_for(timing_.poll)) return false;
  }
  const Screen screen = host_.screen();
  std::optional<std::string> error;
  if (is_png_path(path)) {
    const PngSnap picture = snap_png(screen);
    error = picture.error.empty() ? write_snap_file(path, picture.png) : picture.error;
  } else {
    error = write_snap(screen, path);
  }
  if (!error) return true;
  host_.fail("{snap " + path + "}: " + *error);
  return false;
}

// A pause or a trace first waits until the program has read the keys typed before it.
bool KeyPlayer::host_action(const HostAction& action) {
  static constexpr const char* kNames[] = {"{pause}", "{step}", "{resume}", "{trace}"};
  const char* name = kNames[static_cast<int>(action.what)];
  if (!host_.host_action) {
    host_.fail(std::string(name) + ": not here");
    return false;
  }
  if (action.what != HostAction::What::Step && !wait_for_reads(1)) return false;
  const std::string error = host_.host_action(action);
  if (error.empty()) return true;
  host_.fail(std::string(name) + ": " + error);
  return false;
}

bool KeyPlayer::pause_for_read() {
  if (!host_.wait_read) return sleep_for(timing_.poll);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
  }
  host_.wait_read(host_.keys_read(), timing_.poll);
  std::lock_guard lock(mutex_);
  return !stopping_;
}

bool KeyPlayer::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, duration, [this] { return stopping_; });
}

}  // namespace pc
