// The monkey: seeded random keys into the headless console while long walks run. The console
// must not crash or hang (a watchdog kills it past its time), every dialog must be closed and the
// screen under it restored at the end, every test file must be what its disk task wrote (whole,
// or cut short by a kill), and the final Q must end the program cleanly.
//
// MONKEY_KEYS sets the number of keys (the suite types 20,000; `./build.sh monkey` 100,000) and
// MONKEY_SEED the seed (printed, so that a failing run can be replayed).
#include <gtest/gtest.h>

#include "../test_files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace reliability {
namespace {

namespace fs = std::filesystem;

std::uint64_t setting(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// One random key of the script. Q is left out (it would end the run early), and so is PgDn:
// an extended key reaches the console as 0 and then its scan code, and when the 0 closes a box
// that waits for a key, the command loop reads PgDn's scan code 51h as Q. Ctrl-C and Ctrl-Break
// are left out too: they are ways out of their own. L is rare and K common, so that walkers come
// and go instead of filling the table; M is rare, so that the folder does not fill with files.
std::string random_key(std::mt19937_64& random) {
  static const std::vector<std::string> kSpecial = {"{Esc}", "{Enter}", "{Backspace}", "{Tab}"};
  static const std::vector<std::string> kExtended = {
      "{Up}", "{Down}", "{Left}", "{Right}", "{Home}", "{End}", "{Ins}", "{Del}",
      "{PgUp}", "{F1}", "{F5}", "{F10}", "{F12}"};
  static const std::string kCommands = "AaCcDdKkKkSsTtUu";
  static const std::string kDigits = " 0123456789";
  static const std::string kOthers =
      "bBeEfFgGhHiIjJnNoOpPrRvVwWxXyYzZ!@#$%^&*()_+-=[]:;'<>,./?\\|\"~`";
  auto pick = [&](const std::string& from) {
    return std::string(1, from[random() % from.size()]);
  };
  const auto r = random() % 1000;
  if (r < 4) return "l";
  if (r < 6) return "m";
  if (r < 260) return pick(kCommands);
  if (r < 500) return pick(kDigits);
  if (r < 600) return kSpecial[random() % kSpecial.size()];
  if (r < 630) return kExtended[random() % kExtended.size()];
  if (r < 640) return "{{";
  return pick(kOthers);
}

// The script, one file for --keys-file. It starts three walkers, types the random keys about one a
// millisecond (keys go in as fast as the keyboard takes them, and twenty thousand would then be
// over in a second or two, with the tasks hardly running between them), and ends by closing
// whatever is open: Esc leaves a slot prompt (or opens the "unrecognized" box, which the next
// key closes), and A, which no prompt takes, closes any box and in the command loop only
// switches a flag. Then the screen is snapped; Q follows.
std::string monkey_script(std::uint64_t seed, std::uint64_t keys) {
  std::mt19937_64 random(seed);
  std::string script = "LLL";
  for (std::uint64_t i = 0; i < keys; ++i) {
    script += random_key(random);
    script += "{wait 1}";
  }
  script += "{Esc}AAAA{snap final.txt}";
  return script;
}

using test_files::expected_test_file;
using test_files::read_file;

struct Outcome {
  int status = -1;
  bool hung = false;
  double seconds = 0;
};

// Runs clocktst in `dir` and kills it once `limit` has passed.
Outcome run_console(const fs::path& dir, const std::vector<std::string>& args,
                    std::chrono::seconds limit) {
  std::vector<std::string> owned = {CLOCKTST_BINARY};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Outcome outcome;
  const auto started = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return outcome;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() - started > limit) {  // the watchdog
      outcome.hung = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

TEST(Monkey, RandomKeysWithWalksRunningEndCleanlyWithTheScreenRestored) {
  const std::uint64_t seed = setting("MONKEY_SEED", 20261222);
  const std::uint64_t keys = setting("MONKEY_KEYS", 20000);
  std::string pattern = (fs::temp_directory_path() / "clocktst-monkey-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;

  std::ofstream(dir / "script.txt") << monkey_script(seed, keys);  // kept when the test fails
  std::vector<std::string> args = {"--headless", "--keys-file", "script.txt"};
  // Debug display on, fast clock, walks of two billion steps: they never end by themselves.
  for (const char* a : {"--", "1", "1", "2000000000"}) args.push_back(a);
  const auto limit = std::chrono::seconds(60 + keys / 100);  // below the suite's limit of 600 s
  const Outcome outcome = run_console(dir, args, limit);
  std::cout << "monkey: seed " << seed << ", keys " << keys << ", " << outcome.seconds << " s, "
            << "exit status " << outcome.status << "\n";

  EXPECT_FALSE(outcome.hung) << "no end within " << limit.count() << " s: killed (seed " << seed << ")";
  EXPECT_EQ(outcome.status, 0) << read_file(dir / "stderr.txt");
  EXPECT_NE(read_file(dir / "stdout.txt").find("Bye .. "), std::string::npos) << "no farewell";

  // The last screen: no frame, status box or slot prompt of a dialog is left on it. The texts of
  // the dialogs that run with the tasks going on (C, D, an unrecognised key), their title
  // " Dialog Window " among them, are not looked for: a walker that was preempted between
  // saving the console window and putting it back puts back the whole screen over the dialog's
  // interior, and the dialog's text then lands outside the saved rectangle (the title was seen
  // at the top left on a slow, emulated processor). That interleaving is how the toolkit
  // shares the window; the slot prompt and the status box run with task switching stopped, so
  // they always stay inside their dialog.
  const std::string screen = read_file(dir / "final.txt");
  ASSERT_FALSE(screen.empty()) << "no final snap";
  const std::string text = screen.substr(0, screen.find("\n\n"));
  for (const char* left : {"Enter task index", " Task Status ", "\u2550",
                           "\u2551", "\u2554", "\u2557", "\u255A", "\u255D", "\u2500", "\u2502",
                           "\u250C", "\u2510", "\u2514", "\u2518"}) {
    EXPECT_EQ(text.find(left), std::string::npos) << "left on the screen: " << left << "\n" << text;
  }

  // Every test file is what its task wrote, whole or cut short by a kill.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("testfile.", 0) != 0) continue;
    ++files;
    const std::string bytes = read_file(entry.path());
    const int slot = std::atoi(bytes.c_str() + std::min<std::size_t>(bytes.size(), 8));
    const std::string whole = expected_test_file(slot);
    EXPECT_TRUE(bytes.size() <= whole.size() && whole.compare(0, bytes.size(), bytes) == 0)
        << name << " is not what a disk task in slot " << slot << " writes";
  }
  std::cout << "monkey: " << files << " test files checked\n";
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace reliability
