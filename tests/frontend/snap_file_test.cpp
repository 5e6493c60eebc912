// The snap file's safety: whatever stands at the path, the snap replaces a regular file or
// fills an empty name, and refuses everything else without changing it or what lies behind it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "machine/frontend/snap_file.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class SnapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/snap_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "elsewhere");
    std::ofstream(dir_ / "elsewhere" / "kept.txt") << "kept";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Nothing written beside the target, whatever happened.
  bool nothing_beside() const {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().find(".partial") != std::string::npos) return false;
    }
    return true;
  }

  fs::path dir_;
};

TEST_F(SnapFile, ReplacesOnlyARegularFileAndRefusesAnythingElseUntouched) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path& at)> make;   // false: cannot be made here (skip)
    std::function<bool(const fs::path& at)> after;  // what stands at the path afterwards
    bool written;
  };
  const fs::path kept = dir_ / "elsewhere" / "kept.txt";
  const Case cases[] = {
      {"a missing file", [](const fs::path&) { return true; },
       [](const fs::path& at) { return slurp(at) == "snap"; }, true},
      {"a regular file", [](const fs::path& at) { return !!(std::ofstream(at) << "old"); },
       [](const fs::path& at) { return slurp(at) == "snap"; }, true},
      // A hard link: the name is replaced, the other name keeps the old content.
      {"a file with a second name",
       [&](const fs::path& at) { return ::link(kept.c_str(), at.c_str()) == 0; },
       [&](const fs::path& at) { return slurp(at) == "snap" && slurp(kept) == "kept"; }, true},
      {"a link to a file elsewhere",
       [&](const fs::path& at) { return fs::create_symlink(kept, at), true; },
       [&](const fs::path& at) { return fs::is_symlink(at) && slurp(kept) == "kept"; }, false},
      {"a dangling link",
       [&](const fs::path& at) { return fs::create_symlink(dir_ / "elsewhere" / "new", at), true; },
       [&](const fs::path& at) {
         return fs::is_symlink(at) && !fs::exists(dir_ / "elsewhere" / "new");
       }, false},
      {"a folder", [](const fs::path& at) { return fs::create_directory(at); },
       [](const fs::path& at) { return fs::is_directory(at) && fs::is_empty(at); }, false},
      {"a FIFO without a reader",
       [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
       [](const fs::path& at) { return fs::is_fifo(at); }, false},
      {"a socket",
       [](const fs::path& at) {
         const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
         const bool bound =
             ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(sock);
         return bound;
       },
       [](const fs::path& at) { return fs::is_socket(at); }, false},
      // A device node of our own (the null device's numbers), never the host's; only the
      // administrator can make one.
      {"a device",
       [](const fs::path& at) {
         return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       [](const fs::path& at) { return fs::is_character_file(at); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path at = dir_ / ("snap" + std::to_string(++n) + ".txt");
    if (!c.make(at)) {
      std::printf("snap file: %s cannot be made here: left out\n", c.what);
      continue;
    }
    const auto error = pc::write_snap_file(at.string(), "snap");
    if (c.written) {
      EXPECT_EQ(error, std::nullopt) << c.what;
    } else {
      EXPECT_EQ(error, "exists and is not a regular file") << c.what;
    }
    EXPECT_TRUE(c.after(at)) << c.what << ": changed";
    EXPECT_TRUE(nothing_beside()) << c.what;
  }
}

TEST_F(SnapFile, ANamePlantedBesideTheTargetIsNeverWrittenThrough) {
  const std::string target = (dir_ / "screen.txt").string();
  // Links under the names a writer might use for its file beside the target.
  const std::string own = "." + std::to_string(getpid()) + "-0.partial";
  for (const std::string& suffix : {std::string(".partial"), own}) {
    fs::create_symlink(dir_ / "elsewhere" / "kept.txt", target + suffix);
  }
  EXPECT_EQ(pc::write_snap_file(target, "snap"), std::nullopt);
  EXPECT_EQ(slurp(target), "snap");
  EXPECT_EQ(slurp(dir_ / "elsewhere" / "kept.txt"), "kept");
}

TEST_F(SnapFile, AFolderThatCannotBeWrittenGivesTheHostsReason) {
  EXPECT_EQ(pc::write_snap_file((dir_ / "no" / "such" / "x.txt").string(), "snap"),
            "No such file or directory");
  if (geteuid() != 0) {  // the administrator writes into any folder
    fs::create_directory(dir_ / "ro");
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(pc::write_snap_file((dir_ / "ro" / "x.txt").string(), "snap"), "Permission denied");
    fs::permissions(dir_ / "ro", fs::perms::owner_all);
  }
}

}  // namespace
