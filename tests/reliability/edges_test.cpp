// The console at the edges of its host, as an attacker or a careless user would try it: one
// fixture runs the real clocktst in a fresh folder for each case of a list, with what the case
// prepares there (links, FIFOs, devices, a file-size limit, standard output closed, full or a
// dead pipe, a terminal that cannot address its cursor or that hangs up), and checks the exit
// status, what standard error says, and that nothing behind the prepared names changed. The
// terminal's own restore on every signal is ways_out.sh's (tmux).
#include <gtest/gtest.h>

#include "../test_files.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace reliability {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_files::read_file;

// Where standard output goes when standard input is the null device; a case with a terminal
// ignores this, since run() then puts descriptors 0 and 1 both on the terminal.
enum class Output { File, Closed, Full, DeadPipe };
// The two hang-up kinds differ in how the child learns of it: with a controlling terminal the
// kernel sends it SIGHUP, without one only its descriptors on the terminal show it.
enum class Input { Null, Terminal, TerminalThatHangsUp, TerminalThatHangsUpNotControlling };

// One row of the list. The defaults let a row name only what sets it apart, and designated
// initializers must keep the order of these fields, so a new field also fixes where rows may
// mention it.
struct Case {
  const char* name;
  std::vector<std::string> args;  // after the program's name, run in the case's folder
  // False means that the condition cannot be made on this host: the case is then left out, not
  // failed.
  std::function<bool(const fs::path& dir)> prepare = [](const fs::path&) { return true; };
  std::function<bool(const fs::path& dir)> unchanged = [](const fs::path&) { return true; };
  // In the form run() reports: the exit code, or 128 plus the signal's number for a console that a
  // signal ended.
  int status = 0;
  const char* err = "";  // standard error holds this (and, when empty, nothing)
  Output output = Output::File;
  Input input = Input::Null;
  rlim_t file_size_limit = RLIM_INFINITY;
  const char* term = "tmux-256color";
};

// The defaults are what run() returns when the pseudo-terminal or the pipe cannot be made: a
// status of -1 equals no expected status, so such a case fails instead of passing unrun.
struct Outcome {
  int status = -1;
  std::string err;
  double seconds = 0;
};

class Edges : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "clocktst-edges-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // After a failure the folder stays, with each case's stderr.txt and whatever the console left
  // there to look at.
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // Runs one case in dir/<n>: forks, arranges the descriptors, limits and environment, execs.
  Outcome run(const Case& c, const fs::path& dir) {
    // argv points into these strings, so the vector must be complete before the first pointer is
    // taken (growth would move the strings) and must live until execv.
    std::vector<std::string> owned = {CLOCKTST_BINARY};
    owned.insert(owned.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool terminal = c.input != Input::Null;
    int master = -1, slave = -1;
    if (terminal) {
      winsize size{};
      size.ws_row = 25;
      size.ws_col = 80;
      if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
    }
    // Made before the fork, so both processes hold both ends; the pipe has no reader only once
    // each of them has closed its read end.
    int dead_pipe[2] = {-1, -1};
    if (c.output == Output::DeadPipe && pipe(dead_pipe) != 0) return {};
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      // From here the child leaves only through execv or _exit, so it never returns into the test
      // runner's code. 126 and 127 are expected by no case and therefore show up as failures.
      if (chdir(dir.c_str()) != 0) _exit(126);
      // Opened after chdir, so the file lands in the case's folder, where the parent reads it once
      // the child has ended.
      const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      if (terminal) {
        // setsid() gives the child a session without a terminal, which TIOCSCTTY needs before it
        // can make the slave the controlling one. The other kind skips both and stays in the
        // test's session.
        if (c.input != Input::TerminalThatHangsUpNotControlling) {
          setsid();
          ioctl(slave, TIOCSCTTY, 0);
        }
        dup2(slave, 0);
        dup2(slave, 1);
        // The child must not keep the master: the terminal hangs up only when the last descriptor
        // for it is closed, and that has to be the parent's.
        close(master);
        close(slave);
      } else {
        dup2(open("/dev/null", O_RDONLY), 0);
        switch (c.output) {
          case Output::File: dup2(open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1); break;
          case Output::Closed: close(1); break;
          // Every write to this device fails with ENOSPC, which gives the "No space left on
          // device" the case expects.
          case Output::Full: dup2(open("/dev/full", O_WRONLY), 1); break;
          case Output::DeadPipe:
            dup2(dead_pipe[1], 1);
            close(dead_pipe[0]);  // nobody will ever read it
            close(dead_pipe[1]);
            break;
        }
      }
      // The limit survives execv and holds for each file the console writes. Soft and hard limits
      // are equal, so an ordinary user's process cannot raise it again.
      const rlimit limit{c.file_size_limit, c.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      // An ignored signal stays ignored across execv, so one inherited from whatever started the
      // tests would hide a console that does not deal with it.
      signal(SIGXFSZ, SIG_DFL);  // the console must ignore it itself
      signal(SIGPIPE, SIG_DFL);
      setenv("TERM", c.term, 1);
      setenv("LANG", "C.UTF-8", 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // With the parent's read end still open the pipe would have a possible reader, and the
    // console's write would fill the buffer instead of failing.
    if (dead_pipe[0] >= 0) {
      close(dead_pipe[0]);
      close(dead_pipe[1]);
    }
    if (terminal) close(slave);
    Outcome outcome;
    int status = 0;
    const auto limit = std::chrono::seconds(60);
    bool hung_up = false;
    std::size_t drawn = 0;  // bytes the console has sent to the terminal
    char buffer[4096];
    // Without this the read below would wait for output, and neither the child's end nor the time
    // limit would be noticed.
    if (master >= 0) fcntl(master, F_SETFL, O_NONBLOCK);
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (master >= 0) {
        // Draining keeps the terminal's buffer from filling up, which would block the console in a
        // write. The loop ends at the first read that brings nothing or fails.
        for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) drawn += got;
      }
      const bool hangs_up = c.input == Input::TerminalThatHangsUp ||
                            c.input == Input::TerminalThatHangsUpNotControlling;
      // Once the console has drawn and run for a while.
      if (hangs_up && !hung_up && drawn > 0 && Clock::now() - started > std::chrono::seconds(2)) {
        close(master);  // the terminal goes away, as when its window is closed
        // Stops the reads above and keeps the close after the loop from closing the descriptor
        // twice.
        master = -1;
        hung_up = true;
      }
      if (Clock::now() - started > limit) {
        // Not fatal, so the remaining cases still run; this one then reports 128 + 9 = 137.
        ADD_FAILURE() << c.name << ": no end within " << limit.count() << " s: killed";
        kill(pid, SIGKILL);
        // Blocks until the killed child is reaped, and fills in the status that the lines below
        // decode.
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (master >= 0) close(master);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // A child ended by SIGHUP, signal 1, gives 128 + 1 = 129, the status both hang-up cases
    // expect; one that exits with code 129 by itself reads the same.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.err = read_file(dir / "stderr.txt");
    return outcome;
  }

  fs::path dir_;
};

// A device node of our own with the null device's numbers, never the host's (only the
// administrator can make one); false when it cannot be made.
bool make_device(const fs::path& at) {
  return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// The target of the links sits inside the case's own folder, so even a write that follows a link
// stays within the temporary folder.
bool make_elsewhere(const fs::path& dir) {
  fs::create_directory(dir / "elsewhere");
  return !!(std::ofstream(dir / "elsewhere" / "kept.txt") << "kept");
}

// Catches both ways of writing through a link: kept.txt with other contents, or new.txt, the
// dangling link's target, brought into being.
bool elsewhere_kept(const fs::path& dir) {
  return read_file(dir / "elsewhere" / "kept.txt") == "kept" &&
         !fs::exists(dir / "elsewhere" / "new.txt");
}

// A disk task that fails visibly (the script waits for its message), then Q.
const std::vector<std::string> kFailingDiskTask = {"--headless", "--keys",
                                                   "M{until DISK TASK FAILED}Q", "--", "1"};

// Writes the string by its length, so a NUL goes in like any other byte. "LLA\0Q" is built with an
// explicit length of 5 for the same reason; its NUL is the fourth byte, reported as position 4.
std::string keys_file(const fs::path& dir, const std::string& script) {
  std::ofstream(dir / "keys.txt", std::ios::binary) << script;
  return (dir / "keys.txt").string();
}

TEST_F(Edges, EveryHostileConditionGetsItsSoundBehaviour) {
  // The lambda of the 131,000-key case captures this by reference, so it must outlive the list.
  const std::string big_script = std::string(131'000, 'A');  // A: a flag, nothing drawn
  const Case cases[] = {
      {.name = "testfile.001 a link to a file elsewhere",
       .args = kFailingDiskTask,
       .prepare = [](const fs::path& d) {
         // create_symlink returns nothing and throws on failure; the comma expression turns its
         // success into true.
         return make_elsewhere(d) && (fs::create_symlink(d / "elsewhere" / "kept.txt",
                                                         d / "testfile.001"), true);
       },
       .unchanged = [](const fs::path& d) {
         // is_symlink looks at the name itself, so a link replaced by a regular file is noticed
         // even when the file behind it is untouched.
         return elsewhere_kept(d) && fs::is_symlink(d / "testfile.001");
       }},
      {.name = "testfile.001 a dangling link",
       .args = kFailingDiskTask,
       .prepare = [](const fs::path& d) {
         return make_elsewhere(d) &&
                (fs::create_symlink(d / "elsewhere" / "new.txt", d / "testfile.001"), true);
       },
       .unchanged = elsewhere_kept},
      {.name = "testfile.001 a FIFO without a reader",
       .args = kFailingDiskTask,
       .prepare = [](const fs::path& d) { return mkfifo((d / "testfile.001").c_str(), 0600) == 0; },
       .unchanged = [](const fs::path& d) { return fs::is_fifo(d / "testfile.001"); }},
      {.name = "testfile.001 a device",
       .args = kFailingDiskTask,
       .prepare = [](const fs::path& d) { return make_device(d / "testfile.001"); },
       .unchanged = [](const fs::path& d) { return fs::is_character_file(d / "testfile.001"); }},
      {.name = "a snap onto a device",
       .args = {"--headless", "--keys", "{snap dev.txt}"},
       .prepare = [](const fs::path& d) { return make_device(d / "dev.txt"); },
       .unchanged = [](const fs::path& d) { return fs::is_character_file(d / "dev.txt"); },
       .status = 3,
       .err = "clocktst: --keys: {snap dev.txt}: exists and is not a regular file\n"},
      {.name = "a snap onto a FIFO",
       .args = {"--headless", "--keys", "{snap fifo.txt}"},
       .prepare = [](const fs::path& d) { return mkfifo((d / "fifo.txt").c_str(), 0600) == 0; },
       .unchanged = [](const fs::path& d) { return fs::is_fifo(d / "fifo.txt"); },
       .status = 3,
       .err = "clocktst: --keys: {snap fifo.txt}: exists and is not a regular file\n"},
      {.name = "a snap onto a link to a file elsewhere",
       .args = {"--headless", "--keys", "{snap link.txt}"},
       .prepare = [](const fs::path& d) {
         return make_elsewhere(d) &&
                (fs::create_symlink(d / "elsewhere" / "kept.txt", d / "link.txt"), true);
       },
       .unchanged = [](const fs::path& d) {
         return elsewhere_kept(d) && fs::is_symlink(d / "link.txt");
       },
       .status = 3,
       .err = "clocktst: --keys: {snap link.txt}: exists and is not a regular file\n"},
      {.name = "a file-size limit of 4 KiB under a disk task",
       .args = kFailingDiskTask,
       .unchanged = [](const fs::path& d) { return fs::file_size(d / "testfile.001") == 4096; },
       .file_size_limit = 4096},
      {.name = "standard output closed",
       .args = {"--headless"},
       .status = 1,
       .err = "clocktst: standard output: Bad file descriptor\n",
       .output = Output::Closed},
      {.name = "standard output full",
       .args = {"--headless", "--keys", "L{wait 100}"},
       .status = 1,
       .err = "clocktst: standard output: No space left on device\n",
       .output = Output::Full},
      {.name = "standard output a pipe nobody reads",
       .args = {"--headless"},
       .status = 1,
       .err = "clocktst: standard output: Broken pipe\n",
       .output = Output::DeadPipe},
      {.name = "a keys file with a NUL byte",
       .args = {"--headless", "--keys-file", "keys.txt"},
       .prepare = [](const fs::path& d) { return !keys_file(d, std::string("LLA\0Q", 5)).empty(); },
       .status = 2,
       .err = "clocktst: --keys-file keys.txt: a NUL byte at position 4\n"},
      {.name = "a keys file of 131,000 keys",
       .args = {"--headless", "--keys-file", "keys.txt", "--", "1", "1"},
       .prepare = [&](const fs::path& d) { return !keys_file(d, big_script).empty(); }},
      {.name = "TERM=dumb",
       .args = {},
       .status = 2,
       .err = "clocktst: the terminal cannot move its cursor (TERM=dumb)",
       .input = Input::Terminal,
       .term = "dumb"},
      {.name = "the terminal hangs up",
       .args = {"--", "1", "1", "2000000"},
       .status = 129,
       .input = Input::TerminalThatHangsUp},
      {.name = "a terminal that is not the controlling one hangs up",
       .args = {"--", "1", "1", "2000000"},
       .status = 129,
       .input = Input::TerminalThatHangsUpNotControlling},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The number goes up for a case that is left out too, so a folder's name is always the case's
    // place in the list, counted from 1.
    const fs::path dir = dir_ / std::to_string(++n);
    fs::create_directory(dir);
    if (!c.prepare(dir)) {
      std::printf("edges: %s cannot be made here: left out\n", c.name);
      continue;
    }
    const Outcome outcome = run(c, dir);
    std::printf("edges: %-52s exit status %3d, %.2f s\n", c.name, outcome.status, outcome.seconds);
    EXPECT_EQ(outcome.status, c.status) << c.name << "\n" << outcome.err;
    if (*c.err == '\0') {
      EXPECT_EQ(outcome.err, "") << c.name;
    } else {
      // Found at 0 means that the output begins with the expected text; more may follow, as in the
      // TERM=dumb case, whose text stops before the end of the line.
      EXPECT_EQ(outcome.err.find(c.err), 0u) << c.name << "\n" << outcome.err;
      // The first newline must also be the last character: exactly one line, neither repeated nor
      // followed by a second message.
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << c.name << ": said once\n"
                                                                << outcome.err;
    }
    EXPECT_TRUE(c.unchanged(dir)) << c.name << ": changed what it must not";
  }
}

}  // namespace
}  // namespace reliability
