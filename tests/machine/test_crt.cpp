// The C runtime pieces: the generator, the calendar time, files in text mode, the heap, exit.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "../file_size_limit.h"
#include "machine/dos/dos.h"
#include "machine/runtime/crt.h"
#include "machine_fixture.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

// Exercises the runtime calls in namespace pc and checks what they leave behind: return values,
// the bytes of host files, and the DOS error kept in errno_dos. The file tests share a fixture
// that gives each test its own temporary folder and points DOS at it, so a name passed to pc::open
// and the same name passed to slurp mean one file, seen once through the runtime and once from the
// host. The generator test boots and powers off by itself. The exit tests use no fixture, and the
// one that really exits does so in a child process.
TEST(Crt, RandIsTheClassicGeneratorWith15BitResults) {
  pc::boot();  // the program starts: the generator as if seeded with 1
  const int first[] = {16838, 5758, 10113, 17515, 31051};
  for (const int expected : first) EXPECT_EQ(pc::rand(), expected);
  // Five numbers have been drawn by now, so getting 16838 again shows that seeding restarts the
  // sequence.
  pc::srand(1);
  EXPECT_EQ(pc::rand(), 16838);
  pc::srand(12345);
  for (int i = 0; i < 1000; ++i) {
    const int r = pc::rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, pc::kRandMax);
  }
  pc::power_off();
}

class CrtFiles : public test::Booted {
 protected:
  // mkdtemp replaces the X's in the array itself, so pattern holds the real path only after that
  // call; dir_ and the DOS directory must be set from it afterwards.
  void SetUp() override {
    Booted::SetUp();
    char pattern[] = "/tmp/crt_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    set_dos_directory(pattern);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    Booted::TearDown();
  }
  // Reads the stored bytes as they are, carriage returns included. A file that is missing also
  // gives an empty string, so comparing with "" does not prove that the file exists.
  std::string slurp(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The stream is a temporary: it is flushed and closed at the end of the statement, before a test
  // opens the file through pc::open.
  void put(const char* name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  fs::path dir_;
};

TEST_F(CrtFiles, TimeIsLocalCalendarSecondsSince1970) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // timegm reads the local fields as if they were UTC, which gives seconds on the local wall
  // clock. One hour east of UTC the result is 3600 more than now.
  const std::time_t local_seconds = timegm(&local);
  pc::time_t out = 0;
  const pc::time_t t = pc::time(&out);
  EXPECT_EQ(t, out);
  EXPECT_NEAR(static_cast<double>(t), static_cast<double>(local_seconds), 2.0);
}

TEST_F(CrtFiles, TextModeStoresEachLineFeedAsCrLfAndReadsItBack) {
  const int h =
      pc::open("testfile.001", O_CREATE | O_TRUNCATE | O_READWRITE | O_TEXT, S_READ | S_WRITE);
  ASSERT_GE(h, 5);
  const char header[] = "\n Task 1 started. ";
  // The count leaves out the terminating zero: 18 bytes from the caller, though 19 reach the file.
  // With the next write the caller's total is 23 and the file holds 26.
  EXPECT_EQ(pc::write(h, header, sizeof header - 1), static_cast<int>(sizeof header - 1));
  EXPECT_EQ(pc::write(h, "\n 1 \n", 5), 5);
  EXPECT_EQ(pc::write(h, "", 0), 0);
  EXPECT_EQ(pc::close(h), 0);
  EXPECT_EQ(slurp("testfile.001"), "\r\n Task 1 started. \r\n 1 \r\n");

  const int r = pc::open("testfile.001", O_READ | O_TEXT);
  // Zero-filled and larger than the text, so the 23 bytes read are followed by a terminator for
  // the string comparison.
  char back[64] = {};
  EXPECT_EQ(pc::read(r, back, sizeof back), 23);
  EXPECT_STREQ(back, "\n Task 1 started. \n 1 \n");
  EXPECT_EQ(pc::read(r, back, sizeof back), 0);  // end of file
  pc::close(r);

  const int b = pc::open("binary", O_CREATE | O_TRUNCATE | O_WRITE | O_BINARY, S_READ | S_WRITE);
  EXPECT_EQ(pc::write(b, "a\nb", 3), 3);
  pc::close(b);
  EXPECT_EQ(slurp("binary"), "a\nb");
}

TEST_F(CrtFiles, LongWritesPassThroughInPiecesAndCountTheCallersBytes) {
  std::string text;
  // Comes to 208890 bytes, more than a 16-bit count can hold, so one DOS write could not carry it.
  // The return value must be this figure and not the 228890 bytes stored with the added carriage
  // returns.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  const int h = pc::open("long", O_CREATE | O_TRUNCATE | O_WRITE | O_TEXT, S_READ | S_WRITE);
  EXPECT_EQ(pc::write(h, text.data(), static_cast<unsigned>(text.size())),
            static_cast<int>(text.size()));
  pc::close(h);
  std::string expected;
  for (const char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(slurp("long"), expected);
}

TEST_F(CrtFiles, AShortTextWriteCountsOnlyTheBytesStoredWhole) {
  const test_files::FileSizeLimit limit(11);  // room for "abcd\r\nefgh\r" and no more
  ASSERT_TRUE(limit.set());
  const int h = pc::open("full", O_CREATE | O_TRUNCATE | O_WRITE | O_TEXT, S_READ | S_WRITE);
  // The 11 bytes that fit end in the carriage return of the second pair. Counted for the caller
  // that is "abcd", a line feed and "efgh", 5 + 4 = 9; a line feed whose pair is incomplete does
  // not count.
  EXPECT_EQ(pc::write(h, "abcd\nefgh\nij", 12), 9);  // the second line feed went out half
  EXPECT_EQ(pc::write(h, "x", 1), -1);
  EXPECT_EQ(pc::errno_dos(), kDosDiskFull);
  pc::close(h);
}

TEST_F(CrtFiles, OpenModesCreateTruncateAppendAndRefuse) {
  put("old", "12345");
  int h = pc::open("old", O_CREATE | O_WRITE, S_READ | S_WRITE);  // kept, written over
  pc::write(h, "ab", 2);
  pc::close(h);
  EXPECT_EQ(slurp("old"), "ab345");

  // Writing starts at the end of the file, so "ab345" becomes "ab345Z" and nothing is overwritten.
  h = pc::open("old", O_WRITE | O_APPENDING);
  pc::write(h, "Z", 1);
  pc::close(h);
  EXPECT_EQ(slurp("old"), "ab345Z");

  h = pc::open("old", O_TRUNCATE | O_WRITE);
  pc::close(h);
  EXPECT_EQ(slurp("old"), "");

  h = pc::open("fresh", O_CREATE | O_WRITE, S_READ | S_WRITE);  // missing: created
  EXPECT_GE(h, 5);
  pc::close(h);
  EXPECT_TRUE(fs::exists(dir_ / "fresh"));

  EXPECT_EQ(pc::open("fresh", O_CREATE | O_EXCLUSIVE | O_WRITE, S_READ | S_WRITE), -1);
  EXPECT_EQ(pc::errno_dos(), kDosFileExists);
  // Truncating does not imply creating: without O_CREATE a missing file is an error. The next case
  // has O_CREATE, but a missing folder gives a different error and is not created either.
  EXPECT_EQ(pc::open("absent", O_TRUNCATE | O_WRITE), -1);
  EXPECT_EQ(pc::errno_dos(), kDosFileNotFound);
  EXPECT_EQ(pc::open("no/such/folder", O_CREATE | O_TRUNCATE | O_WRITE, S_READ | S_WRITE), -1);
  EXPECT_EQ(pc::errno_dos(), kDosPathNotFound);
  EXPECT_FALSE(fs::exists(dir_ / "no"));
  EXPECT_EQ(pc::write(42, "x", 1), -1);
  EXPECT_EQ(pc::errno_dos(), kDosInvalidHandle);
  EXPECT_EQ(pc::close(42), -1);
}

TEST_F(CrtFiles, ReadPermissionAloneCreatesAReadOnlyFile) {
  // The permission governs later opens, not the handle that creates the file, so the write
  // succeeds here and the second open for writing is refused.
  const int h = pc::open("ro", O_CREATE | O_TRUNCATE | O_WRITE, S_READ);
  EXPECT_EQ(pc::write(h, "x", 1), 1);  // the new handle can still be written
  pc::close(h);
  EXPECT_EQ(fs::status(dir_ / "ro").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(pc::open("ro", O_WRITE), -1);
  EXPECT_EQ(pc::errno_dos(), kDosAccessDenied);
}

TEST_F(CrtFiles, HeapCallsLeaveTheInterruptFlagAsTheyFoundIt) {
  void* block = pc::malloc(840);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(interrupts_enabled());
  // malloc was checked with interrupts enabled; free is now called with them masked, so a call
  // that simply ended in sti would be caught.
  cli();
  pc::free(block);
  EXPECT_FALSE(interrupts_enabled());
  sti();
}

TEST(CrtExit, HandlersRunOnceInReverseOrderThenTheHook) {
  // The child runs "second" first, because handlers run last in, first out. Its nested exit(9)
  // carries on with the handlers still waiting and replaces the status 3, so the hook sees 9 and
  // ends the process with 10. The text goes straight to descriptor 2 because _Exit need not flush
  // buffered streams.
  EXPECT_EXIT(
      {
        static auto say = [](const char* text) { ::write(2, text, std::strlen(text)); };
        pc::atexit([] { say("first "); });
        pc::atexit([] {
          say("second ");
          pc::exit(9);  // from inside: the rest still run once
        });
        pc::set_exit_hook([](int status) {
          say(status == 9 ? "hook9 " : "hook? ");
          std::_Exit(status + 1);
        });
        pc::exit(3);
      },
      ::testing::ExitedWithCode(10), "^second first hook9 $");
}

TEST(CrtExit, At32HandlersTheListIsFull) {
  for (int i = 0; i < 32; ++i) ASSERT_EQ(pc::atexit([] {}), 0);
  EXPECT_NE(pc::atexit([] {}), 0);
  // Running the handlers also empties the list, which is why the next registration succeeds. The
  // last call clears that one too, so nothing stays registered for later tests.
  pc::run_exit_handlers();
  EXPECT_EQ(pc::atexit([] {}), 0);
  pc::run_exit_handlers();
}

}  // namespace
}  // namespace pc
