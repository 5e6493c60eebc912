// The host runner, end to end and headless: the key-echo program run as a child process with
// host options and key scripts; its exit status, standard output and error, and its files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/frontend/options.h"
#include "machine/frontend/screen_png.h"

namespace {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
  bool marked = false;  // the program's exit handler ran
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/frontend_runXXXXXX";
    path_ = mkdtemp(name);
  }
  ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the key-echo program with `args` (it marks its exit in the folder); `signal_after` sends
// `signal` (SIGTERM) that long after the program is up: after its key script has written the
// snap `ready` in the folder (ready_script() waits for the program's first screen and writes
// it), so that a slow start (an emulated processor, a busy host) does not count.
Outcome run(const Folder& folder, std::vector<std::string> args,
        std::chrono::milliseconds signal_after = std::chrono::milliseconds(0),
        int signal = SIGTERM) {
  args.insert(args.begin(), {KEY_ECHO_BINARY});
  const pid_t child = fork();
  if (child == 0) {
    freopen((folder / "out").c_str(), "w", stdout);
    freopen((folder / "err").c_str(), "w", stderr);
    freopen("/dev/null", "r", stdin);
    setenv("KEY_ECHO_MARK", (folder / "mark").c_str(), 1);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (signal_after.count() > 0) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access((folder / "ready").c_str(), F_OK) != 0 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(signal_after);
    kill(child, signal);
  }
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  Outcome result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.out = slurp(folder / "out");
  result.err = slurp(folder / "err");
  result.marked = access((folder / "mark").c_str(), F_OK) == 0;
  return result;
}

// A key script that writes the snap `ready` once the program has drawn its first screen, then
// waits 20 s.
std::string ready_script(const Folder& folder) {
  return "{until READY}{snap " + folder / "ready" + "}{wait 20000}";
}

TEST(runner, help_version_and_refused_command_lines) {
  Folder folder;
  Outcome help = run(folder, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: clocktst [--headless] [--keys SCRIPT] [--keys-file FILE] [--] "
                           "[DEBUG [FASTCLOCK "
                           "[STEPS]]]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("{until TEXT}"), std::string::npos);
  EXPECT_FALSE(help.marked);
  Outcome version = run(folder, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "clocktst " CLOCKTST_VERSION "\n");

  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case refused[] = {
      {{"--bogus"}, "clocktst: unknown option '--bogus' (try --help)\n"},
      {{"--headless", "--keys"}, "clocktst: option --keys needs a SCRIPT\n"},
      {{"--headless", "--keys", "ab{Foo}"},
       "clocktst: --keys: unknown key name {Foo} at position 3\n"},
      {{"--headless", "--keys", "{wait 5"}, "clocktst: --keys: missing '}' at position 1\n"},
      {{}, "clocktst: the console needs a terminal on standard input and output (or --headless)\n"},
  };
  for (const Case& c : refused) {
    Outcome r = run(folder, c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(r.marked) << "the program must not have started: " << c.err;
  }
}

TEST(runner, host_options_are_taken_out_up_to_a_lone_double_dash) {
  const char* argv[] = {"clocktst", "1", "--headless", "--keys=Q", "--", "--5", "-1", nullptr};
  const auto parsed = pc::parse_host_options(7, const_cast<char**>(argv));
  ASSERT_FALSE(parsed.error);
  EXPECT_TRUE(parsed.options.headless);
  EXPECT_EQ(parsed.options.keys, "Q");
  ASSERT_EQ(parsed.options.program_argc(), 4);
  EXPECT_STREQ(parsed.options.program_argv[1], "1");
  EXPECT_STREQ(parsed.options.program_argv[2], "--5");
  EXPECT_STREQ(parsed.options.program_argv[3], "-1");
  EXPECT_EQ(parsed.options.program_argv[4], nullptr);
}

TEST(runner, headless_script_types_every_key_and_ends_with_q) {
  Folder folder;
  // 40 keys in a row, far more than the BIOS ring's 15: none may be lost.
  const std::string forty(40, 'x');
  Outcome r = run(folder, {"--headless", "--keys", forty + "{Home}{snap " + folder / "s.txt" + "}",
                       "--", "-1", "--x"});
  EXPECT_EQ(r.status, 0) << r.err;
  // 40 x, Home, then the Q at the end; standard output is a text-mode stream (CR LF)
  EXPECT_EQ(r.out, "arg -1\narg --x\nkeys 42\n");
  EXPECT_TRUE(r.marked);
  const std::string snap = slurp(folder / "s.txt");
  EXPECT_EQ(snap.rfind("READY \u2554\u2550\u2557 \u263A", 0), 0u) << snap;
  EXPECT_NE(snap.find("last key: 4700h"), std::string::npos) << snap;
  EXPECT_NE(snap.find("\n\n1E1E1E1E"), std::string::npos) << "attributes after the blank line";
}

// A snap whose path ends in .png is the picture: the PNG signature and a 720 x 400 header, or,
// without the PC font or zlib, a failed script that names the package to install.
TEST(runner, png_snap_writes_the_picture_or_names_the_missing_font) {
  Folder folder;
  Outcome r = run(folder, {"--headless", "--keys", "x{snap " + folder / "s.png" + "}"});
  if (!pc::png_snaps_available() || access(pc::kConsoleFontPath, R_OK) != 0) {
    EXPECT_EQ(r.status, 3);
    const char* package = pc::png_snaps_available() ? "console-data" : "zlib1g-dev";
    EXPECT_NE(r.err.find(package), std::string::npos) << r.err;
    return;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string png = slurp(folder / "s.png");
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 16), std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16));
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\xD0\0\0\x01\x90", 8));  // 720, 400
}

TEST(runner, headless_without_a_script_quits_at_once) {
  Folder folder;
  Outcome r = run(folder, {"--headless"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "keys 1\n");
  EXPECT_TRUE(r.marked);
}

TEST(runner, failed_script_ends_the_program_through_its_exit_handlers) {
  Folder folder;
  Outcome bad_snap = run(folder, {"--headless", "--keys", "a{snap " + folder / "no/such.txt" + "}b"});
  EXPECT_EQ(bad_snap.status, 3);
  EXPECT_EQ(bad_snap.err, "clocktst: --keys: {snap " + folder / "no/such.txt" +
                              "}: No such file or directory\n");
  EXPECT_TRUE(bad_snap.marked);
  Outcome not_seen = run(folder, {"--headless", "--keys", "{until never shown}"});
  EXPECT_EQ(not_seen.status, 3);
  EXPECT_EQ(not_seen.err, "clocktst: --keys: {until never shown}: not on the screen after 10 s\n");
  EXPECT_TRUE(not_seen.marked);
}

// Every signal from outside whose default action ends the process ends the program through its
// exit handlers with 128 + N; a fault ends it by its own default action (the terminal restored
// first, which ways_out.sh checks in a terminal). SIGALRM and SIGUSR1 are the machine's own.
TEST(runner, every_ending_signal_ends_the_program_with_128_plus_its_number) {
  struct Case {
    int signal;
    bool through_exit_handlers;
  };
  const Case cases[] = {
      {SIGINT, true},     {SIGTERM, true},   {SIGHUP, true},    {SIGQUIT, true},
      {SIGUSR2, true},    {SIGXCPU, true},   {SIGVTALRM, true}, {SIGPROF, true},
      {SIGIO, true},      {SIGPWR, true},    {SIGSTKFLT, true}, {SIGRTMIN, true},
      {SIGRTMIN + 5, true}, {SIGRTMAX, true}, {SIGSEGV, false},  {SIGBUS, false},
      {SIGFPE, false},    {SIGILL, false},   {SIGABRT, false},  {SIGTRAP, false},
      {SIGSYS, false},
  };
  for (const Case& c : cases) {
#if defined(CLOCKTST_UNDER_EMULATION)
    // qemu-user maps the program's real-time signals onto host signals of its own choosing:
    // sent from outside by number, SIGRTMAX reaches the emulated program as another signal.
    if (c.signal == SIGRTMAX) continue;
#endif
    Folder folder;
    Outcome r = run(folder, {"--headless", "--keys", ready_script(folder)},
                    std::chrono::milliseconds(300), c.signal);
    EXPECT_EQ(r.status, 128 + c.signal) << strsignal(c.signal);
    EXPECT_EQ(r.marked, c.through_exit_handlers) << strsignal(c.signal);
  }
}

TEST(runner, control_characters_in_a_script_are_their_ctrl_keys) {
  Folder folder;
  Outcome r = run(folder, {"--headless", "--keys", "\x03{snap " + folder / "c.txt" + "}\x1C{snap " +
                                                       folder / "b.txt" + "}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(slurp(folder / "c.txt").find("last key: 2E03h"), std::string::npos) << "Ctrl-C";
  EXPECT_NE(slurp(folder / "b.txt").find("last key: 2B1Ch"), std::string::npos) << "Ctrl-\\";
}

TEST(runner, sigterm_ends_the_program_through_its_exit_handlers) {
  Folder folder;
  Outcome r = run(folder, {"--headless", "--keys", ready_script(folder)}, std::chrono::milliseconds(500));
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(r.marked);
  Outcome exited = run(folder, {"--headless", "--keys", "e"});
  EXPECT_EQ(exited.status, 5);
  EXPECT_TRUE(exited.marked);
}

}  // namespace
