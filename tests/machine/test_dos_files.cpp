// DOS's handle calls on host files.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../file_size_limit.h"
#include "machine/dos/dos.h"
#include "machine_fixture.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

// Drives DOS's handle functions directly through int 21h and compares the result with the real
// files on the host. Each fixture test works in its own temporary folder, set as the DOS
// directory. Names and file data travel through two fixed places in the machine's data segment:
// call() puts a name at the first, while data_call() points DOS at the second, which the test
// fills before a write and inspects after a read. A failed call is recognised by the carry flag,
// with the error code in AX. The last test boots by itself, because it needs standard output sent
// to the host.
constexpr std::uint16_t kNameOffset = 0x0100, kDataOffset = 0x0400;

class DosFiles : public test::Booted {
 protected:
  void SetUp() override {
    Booted::SetUp();
    char pattern[] = "/tmp/dos_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    set_dos_directory(pattern);
  }
  void TearDown() override {
    // Deleting entries needs write and search permission on the folder, so the owner's rights are
    // put back before remove_all.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
    Booted::TearDown();
  }

  // int 21h with the name (or data) at DS:DX in the data segment.
  static RegisterFrame call(std::uint16_t ax, const char* name = "", std::uint16_t bx = 0,
                            std::uint16_t cx = 0) {
    // The name is copied with its terminating zero, and there are 768 bytes before the data area
    // begins. Calls that take no name, such as close, leave the default empty one here.
    std::strcpy(reinterpret_cast<char*>(MK_FP(kDataSegment, kNameOffset)), name);
    return test::call_interrupt(kVectorDos, {.ax = ax, .bx = bx, .cx = cx, .dx = kNameOffset});
  }
  // Does not touch the buffer: for a write the test must fill data() first, and count may not
  // exceed what it put there.
  static RegisterFrame data_call(std::uint16_t ax, std::uint16_t handle, std::uint16_t count) {
    return test::call_interrupt(kVectorDos,
                                {.ax = ax, .bx = handle, .cx = count, .dx = kDataOffset, .es = 0});
  }
  static char* data() { return reinterpret_cast<char*>(MK_FP(kDataSegment, kDataOffset)); }
  static bool carry(const RegisterFrame& r) { return test::carry(r); }

  std::string slurp(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(DosFiles, CreateWriteSeekReadCloseAndDelete) {
  RegisterFrame r = call(0x3C00, "notes.txt");
  ASSERT_FALSE(carry(r));
  const std::uint16_t handle = r.ax;
  EXPECT_GE(handle, 5);
  std::strcpy(data(), "hello, world");
  r = data_call(0x4000, handle, 12);
  EXPECT_FALSE(carry(r));
  EXPECT_EQ(r.ax, 12);
  EXPECT_EQ(data_call(0x4000, handle, 0).ax, 0);  // CX = 0 writes nothing

  // Built by hand because the helpers fix DX, which here is the low half of the offset in CX:DX.
  // AL = 0 counts from the start of the file, and the new position comes back in DX:AX.
  RegisterFrame seek{};
  seek.ax = 0x4200;
  seek.bx = handle;
  seek.cx = 0;
  seek.dx = 7;
  interrupt(kVectorDos, seek);
  EXPECT_FALSE(carry(seek));
  EXPECT_EQ(seek.ax, 7);
  EXPECT_EQ(seek.dx, 0);
  // Clearing the buffer removes the old text and leaves a terminator after the bytes read. From
  // position 7 of 12 only 5 remain, so asking for 16 returns 5 without an error.
  std::memset(data(), 0, 16);
  r = data_call(0x3F00, handle, 16);
  EXPECT_EQ(r.ax, 5);
  EXPECT_STREQ(data(), "world");
  EXPECT_FALSE(carry(call(0x3E00, "", handle)));
  EXPECT_EQ(slurp("notes.txt"), "hello, world");
  EXPECT_TRUE(carry(call(0x3E00, "", handle)));  // closed already: invalid handle
  EXPECT_EQ(call(0x3E00, "", handle).ax, kDosInvalidHandle);

  EXPECT_FALSE(carry(call(0x4100, "notes.txt")));
  EXPECT_FALSE(fs::exists(dir_ / "notes.txt"));
}

TEST_F(DosFiles, FailuresGiveTheDosErrorAndLeaveNoFile) {
  fs::create_directory(dir_ / "folder");
  { std::ofstream(dir_ / "locked") << "keep"; }
  // Replaces the whole set of permissions, so the owner's write bit is gone. The block above has
  // closed the stream by then, and "keep" is already stored.
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::group_read);
  struct Case {
    std::uint16_t ax;
    const char* name;
    std::uint16_t error;
  };
  // The high byte of AX is the function: 3Ch creates or truncates, 3Dh opens with the access mode
  // in AL, 41h deletes and 5Bh creates only a new file. Mode 3 is none of read, write or both, and
  // it is refused as such although the file itself exists. The cases share one folder, so a call
  // that wrongly succeeded could also upset those after it.
  const Case cases[] = {
      {0x3C00, "missing/new.txt", kDosPathNotFound},
      {0x3C00, "folder", kDosAccessDenied},  // a folder is no file
      {0x3C00, "locked", kDosAccessDenied},  // read-only: not truncated
      {0x3D01, "locked", kDosAccessDenied},  // nor opened for writing
      {0x3D00, "absent.txt", kDosFileNotFound},
      {0x3D00, "missing/absent.txt", kDosPathNotFound},
      {0x3D03, "locked", kDosInvalidAccess},
      {0x3D00, "folder", kDosAccessDenied},
      {0x4100, "absent.txt", kDosFileNotFound},
      {0x4100, "locked", kDosAccessDenied},
      {0x5B00, "locked", kDosFileExists},
  };
  for (const Case& c : cases) {
    const RegisterFrame r = call(c.ax, c.name);
    EXPECT_TRUE(carry(r)) << std::hex << c.ax << " " << c.name;
    EXPECT_EQ(r.ax, c.error) << std::hex << c.ax << " " << c.name;
  }
  // A failed create must not make the missing folder on the way, and the refused calls on "locked"
  // must leave its contents alone.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(slurp("locked"), "keep");
}

// DOS knows files and folders only: every call refuses a link in the last component of the
// path (dangling or not), a FIFO without a reader, a socket and a device, without blocking and
// without changing anything behind them. A link among the folders above is followed.
TEST_F(DosFiles, NoCallReachesThroughALinkOrIntoAFifoADeviceOrASocket) {
  fs::create_directory(dir_ / "elsewhere");
  { std::ofstream(dir_ / "elsewhere" / "target.txt") << "keep"; }
  fs::create_symlink(dir_ / "elsewhere" / "target.txt", dir_ / "link.001");
  // The target does not exist. A create that followed this link would make new.txt in the other
  // folder, which is checked after the loop.
  fs::create_symlink(dir_ / "elsewhere" / "new.txt", dir_ / "dangling.001");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "folder.lnk");
  ASSERT_EQ(mkfifo((dir_ / "fifo.001").c_str(), 0600), 0);
  // Binding the socket to a path is what creates its entry in the folder. The path field in the
  // address has a fixed size, hence the length check before the copy.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir_ / "sock.001").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A device of our own (the null device's numbers), never the host's: a file call that did
  // reach through would change only this node. Creating one needs the administrator.
  const bool device = ::mknod((dir_ / "null.001").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  struct Call {
    std::uint16_t ax;
    const char* what;
  };
  const Call calls[] = {{0x3C00, "create"}, {0x3D00, "open to read"}, {0x3D01, "open to write"},
                        {0x3D02, "open to read and write"}, {0x4100, "delete"},
                        {0x5B00, "create new"}};
  std::vector<const char*> names = {"link.001", "dangling.001", "folder.lnk", "fifo.001",
                                    "sock.001"};
  // The device is tested only where the host allowed it to be created; otherwise the five other
  // names are still covered.
  if (device) names.push_back("null.001");
  for (const char* name : names) {
    // Every name meets every call, and the same entries are used throughout, so a delete that went
    // through would make the later calls on that name report another error.
    for (const Call& c : calls) {
      const RegisterFrame r = call(c.ax, name);
      EXPECT_TRUE(carry(r)) << c.what << " " << name;
      // Create-new fails on whatever is there, as on any existing file.
      EXPECT_EQ(r.ax, c.ax == 0x5B00 ? kDosFileExists : kDosAccessDenied) << c.what << " " << name;
    }
  }
  EXPECT_EQ(slurp("elsewhere/target.txt"), "keep");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "new.txt"));
  // is_symlink looks at the link itself, not at its target, so it holds for the dangling one too
  // and fails if a call removed or replaced the link.
  for (const char* link : {"link.001", "dangling.001", "folder.lnk"}) {
    EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.001"));
  EXPECT_TRUE(fs::is_socket(dir_ / "sock.001"));
  if (device) {
    EXPECT_TRUE(fs::is_character_file(dir_ / "null.001"));
  }
  ::close(sock);

  // A link to a folder above the file's name is the user's arrangement: followed.
  RegisterFrame r = call(0x3C00, "folder.lnk/made.txt");
  ASSERT_FALSE(carry(r));
  // The handle is closed before the file is deleted through the same linked folder.
  call(0x3E00, "", r.ax);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "elsewhere" / "made.txt"));
  EXPECT_FALSE(carry(call(0x4100, "folder.lnk/made.txt")));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "made.txt"));
}

TEST_F(DosFiles, CreateInAReadOnlyFolderFailsAndLeavesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "the administrator may write into any folder";
  fs::create_directory(dir_ / "ro");
  // Read and search rights stay, so the path can still be resolved and the refusal comes from the
  // missing write right alone.
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  const RegisterFrame r = call(0x3C00, "ro/new.txt");
  EXPECT_TRUE(carry(r));
  EXPECT_EQ(r.ax, kDosAccessDenied);
  EXPECT_FALSE(fs::exists(dir_ / "ro" / "new.txt"));
}

TEST_F(DosFiles, AFullHandleTableRefusesBeforeCreatingAnything) {
  int opened = 0;
  // Creates f0, f1 and so on without closing any, until DOS refuses. The limit of 100 ends the
  // test if the table never fills.
  for (;; ++opened) {
    const RegisterFrame r = call(0x3C00, ("f" + std::to_string(opened)).c_str());
    if (carry(r)) {
      EXPECT_EQ(r.ax, kDosTooManyOpenFiles);
      break;
    }
    ASSERT_LT(opened, 100);
  }
  // Files f0 to f14 take the 15 handles, so the refused name is f15. It must not exist on the
  // host, which shows that the free handle is looked for before the file is created.
  EXPECT_EQ(opened, 15);  // handles 5 to 19
  EXPECT_FALSE(fs::exists(dir_ / ("f" + std::to_string(opened))));
}

TEST_F(DosFiles, BackslashesSeparateFoldersAndBadHandlesAreRefused) {
  fs::create_directory(dir_ / "sub");
  // The literal holds a single backslash. A POSIX host would accept that as part of a file name,
  // so finding in.txt inside sub shows that it was taken as a separator.
  RegisterFrame r = call(0x3C00, "sub\\in.txt");
  ASSERT_FALSE(carry(r));
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "in.txt"));
  call(0x3E00, "", r.ax);

  // The values sit around the edges of the file range 5 to 19: two below it, its last entry, which
  // is unused here, the first number past it, and the largest 16-bit value.
  for (const int handle : {3, 4, 19, 20, 0xFFFF}) {
    r = data_call(0x4000, static_cast<std::uint16_t>(handle), 1);
    EXPECT_TRUE(carry(r)) << handle;
    EXPECT_EQ(r.ax, kDosInvalidHandle) << handle;
  }
}

TEST_F(DosFiles, WritingToAFileOpenedForReadingIsDenied) {
  { std::ofstream(dir_ / "in.txt") << "abc"; }
  // AL = 0 opens for reading only. The handle is valid, so the write below must fail with access
  // denied and not with invalid handle.
  RegisterFrame r = call(0x3D00, "in.txt");
  ASSERT_FALSE(carry(r));
  const std::uint16_t handle = r.ax;
  r = data_call(0x4000, static_cast<std::uint16_t>(handle), 1);
  EXPECT_TRUE(carry(r));
  EXPECT_EQ(r.ax, kDosAccessDenied);
  EXPECT_EQ(slurp("in.txt"), "abc");
}

TEST_F(DosFiles, AShortWriteReturnsTheCountAndAWriteOfNothingFails) {
  // The host lets the file grow to 10 bytes only, as a disk with 10 bytes left would.
  const test_files::FileSizeLimit limit(10);
  ASSERT_TRUE(limit.set());
  const RegisterFrame created = call(0x3C00, "full.txt");
  ASSERT_FALSE(carry(created));
  std::strcpy(data(), "0123456789abcdef");
  // 16 bytes are asked for and 10 fit. Carry stays clear, so a caller learns of the full disk only
  // by comparing AX with the count it passed. The next write can store nothing at all, and that
  // one is an error.
  RegisterFrame r = data_call(0x4000, created.ax, 16);
  EXPECT_FALSE(carry(r));
  EXPECT_EQ(r.ax, 10);
  r = data_call(0x4000, created.ax, 6);
  EXPECT_TRUE(carry(r));
  EXPECT_EQ(r.ax, kDosDiskFull);
  EXPECT_EQ(slurp("full.txt"), "0123456789");
}

TEST_F(DosFiles, StandardOutputWritesToTheScreenThroughTheTeletype) {
  std::strcpy(data(), "ab\r\ncd");
  const RegisterFrame r = data_call(0x4000, 1, 6);
  EXPECT_FALSE(carry(r));
  EXPECT_EQ(r.ax, 6);
  EXPECT_EQ(text_memory()[0], 'a');
  // The carriage return and line feed move to the start of row 1. A row is 80 cells of two bytes,
  // so 'c' is at 160, and after 'd' the cursor is in column 2 of row 1.
  EXPECT_EQ(text_memory()[160], 'c');
  EXPECT_EQ(cursor_state(), (CursorState{2, 1, 6, 7}));
}

TEST(DosFilesHost, StandardOutputCanGoToTheHost) {
  set_diagnostics_quiet(true);
  // Standard output is chosen at boot, so this test cannot use the fixture; it boots with its own
  // settings and must power off itself.
  boot({ClockMode::Manual, StandardOutput::Host});
  ::testing::internal::CaptureStdout();
  std::strcpy(reinterpret_cast<char*>(MK_FP(kDataSegment, kDataOffset)), "to the host");
  RegisterFrame r{};
  r.ax = 0x4000;
  r.bx = 1;
  r.cx = 11;
  r.ds = kDataSegment;
  r.dx = kDataOffset;
  interrupt(kVectorDos, r);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to the host");
  EXPECT_EQ(r.ax, 11);
  // The first cell is still blank: the text went to the host instead of the screen, not to both.
  EXPECT_EQ(text_memory()[0], ' ');
  power_off();
}

}  // namespace
}  // namespace pc
