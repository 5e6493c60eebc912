// Runs the real clocktst headless in a temporary folder and reads what it leaves there: its
// standard output and error, the snaps of its key script, the test files of its disk tasks.
#pragma once

#include "../test_files.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace console_e2e {

// One {snap PATH} of the key script: 25 rows of 80 glyphs, their attributes and the cursor.
struct Snap {
  std::array<std::u32string, 25> rows;
  std::array<std::array<std::uint8_t, 80>, 25> attrs{};
  std::string cursor;  // "COL ROW FIRST LAST" or "hidden"

  // The len cells from column col, row row (both from 1), as UTF-8.
  std::string text(int col, int row, int len) const;
  std::string row(int row) const { return text(1, row, 80); }
  std::uint8_t attr(int col, int row) const { return attrs[row - 1][col - 1]; }
  bool shows(const std::string& utf8) const;  // within one row
  int nonblank_cells() const;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

class ConsoleRun {
 public:
  ConsoleRun();
  ~ConsoleRun();
  ConsoleRun(const ConsoleRun&) = delete;
  ConsoleRun& operator=(const ConsoleRun&) = delete;

  // clocktst --headless --keys KEYS -- ARGS..., in the folder; killed after 40 s.
  RunResult run(const std::string& keys, const std::vector<std::string>& args = {});
  // clocktst with exactly these arguments.
  RunResult run_raw(const std::vector<std::string>& argv);

  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  std::string file(const std::string& name) const;  // whole file, "" when missing
  Snap snap(const std::string& name) const;           // a failure when missing or malformed

 private:
  std::filesystem::path dir_;
};

using test_files::expected_test_file;

// The first number in text, or -1.
long long first_number(const std::string& text);

}  // namespace console_e2e
