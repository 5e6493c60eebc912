/*
 * Runs the clocktst binary as a child process inside a temporary folder and reads back what it
 * left there. A key script and the program's arguments become one command line; the child is
 * spawned, waited for under a time limit, and its exit status and both output streams are
 * collected. Screen snapshots are files the key script saves in the same folder, so they can be
 * read only after a run and before the ConsoleRun is destroyed. Problems are reported as non-fatal
 * gtest failures, and the caller still gets a value back.
 */
#include "console_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace console_e2e {
namespace {

// Covers the whole run, including the waits written in the key script.
constexpr auto kRunLimit = std::chrono::seconds(40);

// Gives one element per character, so that an index is a screen column. The lead byte sets the
// number of continuation bytes and the mask: E2 95 94 has two, keeps 2 from E2, then gives 0x95
// and 0x2554. A sequence cut short by the end of the string stops there.
std::u32string decode_utf8(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    out += c;
    i += extra + 1;
  }
  return out;
}

// The reverse of decode_utf8 for code points up to U+FFFF, which need three bytes at most.
std::string encode_utf8(std::u32string_view s) {
  std::string out;
  for (const char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

using test_files::read_file;

// Polls, because waitpid itself has no timeout. A child past the limit is killed and then reaped,
// so no zombie stays behind. Death by a signal returns 128 plus its number: 137 for SIGKILL.
int wait_with_limit(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "clocktst did not end within the limit; killed";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Column and row count from 1 and len counts cells, not bytes. A len past the right edge is
// clipped.
std::string Snap::text(int col, int row, int len) const {
  return encode_utf8(std::u32string_view(rows[row - 1]).substr(col - 1, len));
}

// Looks within single rows, so text that wraps onto the next row is not found.
bool Snap::shows(const std::string& utf8) const {
  const std::u32string wanted = decode_utf8(utf8);
  for (const auto& r : rows) {
    if (r.find(wanted) != std::u32string::npos) return true;
  }
  return false;
}

// The no-break space, 0xA0, counts as blank too; attributes are ignored.
int Snap::nonblank_cells() const {
  int n = 0;
  for (const auto& r : rows) {
    for (const char32_t c : r) n += c != U' ' && c != 0xA0;
  }
  return n;
}

ConsoleRun::ConsoleRun() {
  std::string pattern = (std::filesystem::temp_directory_path() / "clocktst-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
  dir_ = pattern;
}

ConsoleRun::~ConsoleRun() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

RunResult ConsoleRun::run(const std::string& keys, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"--headless", "--keys", keys, "--"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_raw(argv);
}

RunResult ConsoleRun::run_raw(const std::vector<std::string>& args) {
  // argv points into these strings, so the vector must be complete before the pointers are taken
  // and unchanged until the spawn.
  std::vector<std::string> owned = {CLOCKTST_BINARY};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string out = path("stdout.txt").string();
  const std::string err = path("stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Relative names, such as those of {snap s.txt}, then land in the temporary folder.
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  RunResult result;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return result;
  }
  result.status = wait_with_limit(pid);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

std::string ConsoleRun::file(const std::string& name) const { return read_file(path(name)); }

Snap ConsoleRun::snap(const std::string& name) const {
  Snap snap;
  std::istringstream in(file(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The layout is 25 text rows, an empty line, 25 attribute rows and the cursor line: 52 in all.
  // The size is tested first, which keeps the indexing in range.
  if (lines.size() != 52 || !lines[25].empty() || lines[51].rfind("cursor ", 0) != 0) {
    ADD_FAILURE() << "snap " << name << " missing or malformed (" << lines.size() << " lines)";
    snap.rows.fill(std::u32string(80, U' '));
    return snap;
  }
  snap.cursor = lines[51].substr(7);
  for (int r = 0; r < 25; ++r) {
    snap.rows[r] = decode_utf8(lines[r]);
    EXPECT_EQ(snap.rows[r].size(), 80u) << "snap " << name << " row " << r + 1;
    // Keeps the row 80 cells wide even after a mismatch, so later column lookups stay in range.
    snap.rows[r].resize(80, U' ');
    if (lines[26 + r].size() != 160) {
      ADD_FAILURE() << "snap " << name << " attribute row " << r + 1 << " is not 80 hex pairs";
      continue;
    }
    for (int c = 0; c < 80; ++c) {
      // Two hex digits per cell: column 15 has c = 14 and reads characters 28 and 29, so "1E"
      // gives 0x1E.
      snap.attrs[r][c] = static_cast<std::uint8_t>(std::stoi(lines[26 + r].substr(2 * c, 2), nullptr, 16));
    }
  }
  return snap;
}

// Returns -1 when there is no digit. A minus sign is skipped, and reading stops after the digits:
// "Timer millisecs 55 " gives 55.
long long first_number(const std::string& text) {
  const auto at = text.find_first_of("0123456789");
  return at == std::string::npos ? -1 : std::stoll(text.substr(at));
}

}  // namespace console_e2e
