// The key-script player: a host thread that types the script's keys into the keyboard
// controller, waits, watches the screen and writes snaps, as a person at the keyboard would.
//
// Pacing: the BIOS ring holds 15 keys and drops the rest, so the player keeps at most 12 of its
// keys waiting that the program has not read yet (it counts the keys that the BIOS keyboard
// service has handed out, and is woken as each is taken), leaving room for a person's keys: a
// script goes in as fast as the program takes its keys. A snap first waits until the program has read every key typed before
// it and the screen has been published once more.
//
// A failure ({until} not seen in time, a snap that cannot be written, a program that stops
// reading keys) is reported through `fail`, which ends the program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/chips/video.h"
#include "machine/frontend/key_script.h"

namespace pc {

struct KeyPlayerHost {
  std::function<bool(Key)> type;                  // false when the controller is full
  std::function<std::uint64_t()> keys_read;       // keys the program has taken since boot
  std::function<Screen()> screen;                 // the last published screen
  std::function<void(const std::string&)> fail;   // report and end the program
  // Waits until keys_read() differs from the value given, or the time has passed; without it
  // the player looks again every `poll`.
  std::function<void(std::uint64_t, std::chrono::milliseconds)> wait_read = nullptr;
  // The host's own actions ({pause}, {step N}, {resume}, {trace FILE}): "" when done, else what
  // went wrong; and whether the processor is parked now (a snap then waits for no new screen).
  std::function<std::string(const HostAction&)> host_action = nullptr;
  std::function<bool()> paused = nullptr;
};

struct KeyPlayerTiming {
  std::chrono::milliseconds until_limit{10'000};  // {until TEXT}
  std::chrono::milliseconds read_limit{10'000};   // the program takes no key for this long
  std::chrono::milliseconds poll{5};
  int keys_ahead = 12;                            // typed and not yet read, at most
};

class KeyPlayer {
 public:
  // quit_at_end: when the script is done and its keys read, type Q (headless mode).
  KeyPlayer(std::vector<KeyAction> actions, KeyPlayerHost host, bool quit_at_end,
            KeyPlayerTiming timing = {});
  ~KeyPlayer();
  void start();
  void stop();  // ends the thread at its next wait and joins it

 private:
  void run();
  bool play(const KeyAction& action);
  bool type(Key key);
  bool wait_for_reads(int limit);
  bool until(const std::string& text);
  bool snap(const std::string& path);
  bool host_action(const HostAction& action);
  bool sleep_for(std::chrono::milliseconds duration);  // false when stopped
  bool pause_for_read();  // until the program takes a key, at most `poll`; false when stopped
  int waiting_keys();

  std::vector<KeyAction> actions_;
  KeyPlayerHost host_;
  bool quit_at_end_;
  KeyPlayerTiming timing_;
  std::uint64_t typed_ = 0;
  std::uint64_t read_at_start_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pc
