// What the tests read back from the files the console leaves: a whole file, and the bytes a disk
// task writes when it runs to the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_files {

// The whole file; "" when it is missing.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes of the test file that a disk task in slot `slot` writes, in full.
inline std::string expected_test_file(int slot) {
  std::string s = "\r\n Task " + std::to_string(slot) + " started. ";
  for (int n = 1; n <= 1000; ++n) s += "\r\n " + std::to_string(n) + " ";
  s += "\r\n Task " + std::to_string(slot) + " completed ";
  return s;
}

}  // namespace test_files
