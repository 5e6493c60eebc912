// A stuck terminal does not stop the machine: the console runs in a terminal (a pseudo-terminal
// here) that nobody reads, so the front end's drawing soon blocks; the processor never writes to
// the terminal itself, so a disk task started after that still writes its whole file. Then the
// terminal is read again and SIGTERM ends the console through its exit path.
#include <gtest/gtest.h>

#include "../test_files.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace reliability {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using test_files::expected_test_file;
using test_files::read_file;

int unread_bytes(int master) {
  int n = 0;
  ioctl(master, FIONREAD, &n);
  return n;
}

TEST(StuckTerminal, TheMachineRunsOnWhileNobodyReadsTheTerminal) {
  std::string pattern = (fs::temp_directory_path() / "clocktst-stuck-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;

  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  // Two walkers at once; the disk task only after 6 s, when the terminal has long been stuck.
  const std::string keys = "L{wait 300}L{wait 6000}M";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    close(slave);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "tmux-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(CLOCKTST_BINARY, CLOCKTST_BINARY, "--keys", keys.c_str(), "--", "1", "1", "2000000000",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);

  // Nobody reads: the unread output grows until the front end blocks, then stays.
  int most_unread = 0;
  auto last_growth = Clock::now();
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(5)) {
    const int unread = unread_bytes(master);
    if (unread > most_unread) {
      most_unread = unread;
      last_growth = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("stuck terminal: %d bytes unread, none more for %.1f s\n", most_unread,
              std::chrono::duration<double>(Clock::now() - last_growth).count());
  EXPECT_GT(Clock::now() - last_growth, std::chrono::seconds(1))
      << "the terminal's output still grows: it never got stuck (" << most_unread << " bytes)";

  // The disk task, started while the terminal is stuck, writes its whole file.
  const std::string whole = expected_test_file(3);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (read_file(dir / "testfile.001") != whole && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(read_file(dir / "testfile.001"), whole) << "the machine stopped with the terminal";
  EXPECT_EQ(unread_bytes(master), most_unread) << "the terminal was read meanwhile";

  // Reading again lets the front end go on; SIGTERM ends the console through its exit path.
  kill(pid, SIGTERM);
  fcntl(master, F_SETFL, O_NONBLOCK);
  int status = 0;
  char buffer[4096];
  const auto end_deadline = Clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    if (Clock::now() > end_deadline) {
      ADD_FAILURE() << "the console did not end after SIGTERM";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << "status " << status;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace reliability
