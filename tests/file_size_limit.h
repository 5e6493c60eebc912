// A host file-size limit for the length of one test, as a disk with that much room left: the
// limit set and SIGXFSZ ignored (a write over it then fails with EFBIG, as the program's own
// writes do), and both put back when the test ends however it ends, so that the other tests of
// the process write freely.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace test_files {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : old_action_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    const rlimit limit{bytes, old_limit_.rlim_max};
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    lift();
    std::signal(SIGXFSZ, old_action_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool set() const { return set_; }  // whether the host took the limit
  // The room is back before the end of the test (a disk freed again).
  void lift() {
    if (set_) setrlimit(RLIMIT_FSIZE, &old_limit_);
    set_ = false;
  }

 private:
  rlimit old_limit_{};
  void (*old_action_)(int);
  bool set_ = false;
};

}  // namespace test_files
