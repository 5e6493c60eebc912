// DOS's handle calls on files: create, open, close, read, write, delete and seek. A handle is a
// small number: 0 to 4 are the standard devices (input, output, error, auxiliary, printer), the
// files a program opens get 5 and up, up to the size of the handle table (too many: error 04h).
//
// Host: files are host files, named relative to the folder set by set_dos_directory(); DOS's
// backslashes are taken as the host's slashes. Handles 0 to 2 are the console: it reads from the
// keyboard and writes to the screen through the BIOS teletype, or to the host's standard output
// (error, for handle 2). The auxiliary and printer devices (3 and 4) are not modelled.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "machine/bios/bios.h"
#include "machine/chips/memory.h"
#include "machine/chips/registers.h"
#include "machine/dos/dos_files.h"

namespace pc {

namespace {

constexpr int kStandardError = 2;  // 0 input, 1 output, 2 error: all the console
constexpr int kFirstFileHandle = 5;
constexpr int kHandles = 20;  // as with FILES=20: 15 files besides the standard devices
constexpr std::size_t kMaxPath = 260;

constexpr std::uint16_t kReadOnlyAttribute = 0x01;

std::array<int, kHandles> host_fds = [] {
  std::array<int, kHandles> fds{};
  fds.fill(-1);
  return fds;
}();

StandardOutput output_target = StandardOutput::Screen;

std::atomic<int> stdout_error{0};

// The keeper of screen output: the CPU thread appends, the runner (or a crash) writes it out.
constexpr std::size_t kKeptBytes = 256 * 1024;
std::array<char, kKeptBytes> kept{};
std::atomic<std::size_t> kept_length{0};
std::atomic<std::size_t> not_kept{0};
std::atomic<bool> kept_written{false};
bool kept_cr = false;  // a CR held back: it is dropped if an LF follows

void keep_byte(char c) {
  const std::size_t length = kept_length.load(std::memory_order_relaxed);
  if (length == kept.size()) {
    not_kept.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  kept[length] = c;
  kept_length.store(length + 1, std::memory_order_release);
}

void keep_screen_output(std::uint8_t ch) {
  if (kept_cr && ch != '\n') keep_byte('\r');
  kept_cr = ch == '\r';
  if (!kept_cr) keep_byte(static_cast<char>(ch));
}

char dos_directory[kMaxPath] = ".";

enum class Call { Create, Open, Read, Write, Delete, Seek };

// Parent folder of a host path exists: tells "file not found" from "path not found".
bool parent_exists(const char* host_path) {
  char parent[kMaxPath * 2];
  std::strncpy(parent, host_path, sizeof parent - 1);
  parent[sizeof parent - 1] = '\0';
  char* slash = std::strrchr(parent, '/');
  if (slash == nullptr) return true;
  if (slash == parent) return true;
  *slash = '\0';
  struct stat st {};
  return ::stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

std::uint16_t dos_error(int host_errno, Call call, const char* host_path = nullptr) {
  switch (host_errno) {
    case ENOENT:
      if (call == Call::Create) return kDosPathNotFound;
      return host_path != nullptr && !parent_exists(host_path) ? kDosPathNotFound
                                                               : kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return kDosAccessDenied;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EBADF:
      return call == Call::Read || call == Call::Write ? kDosAccessDenied : kDosInvalidHandle;
    case EEXIST:
      return kDosFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskFull;
    case EINVAL:
      return kDosInvalidFunction;
    default:
      return call == Call::Write ? kDosWriteFault : kDosGeneralFailure;
  }
}

// The ASCIZ name at DS:DX as a host path; false when it has no terminator within kMaxPath.
bool host_path_of(const RegisterFrame& regs, char (&out)[kMaxPath * 2]) {
  char name[kMaxPath];
  std::size_t length = 0;
  for (;; ++length) {
    if (length == kMaxPath) return false;
    const char c = static_cast<char>(peekb(regs.ds, static_cast<std::uint16_t>(regs.dx + length)));
    name[length] = c == '\\' ? '/' : c;
    if (c == '\0') break;
  }
  if (name[0] == '/' || dos_directory[0] == '\0') {
    std::memcpy(out, name, length + 1);
  } else {
    const std::size_t dir_length = std::strlen(dos_directory);
    std::memcpy(out, dos_directory, dir_length);
    out[dir_length] = '/';
    std::memcpy(out + dir_length + 1, name, length + 1);
  }
  return true;
}

int free_handle() {
  for (int h = kFirstFileHandle; h < kHandles; ++h) {
    if (host_fds[h] < 0) return h;
  }
  return -1;
}

// The host descriptor of a file handle, or -1.
int file_fd(std::uint16_t handle) {
  return handle >= kFirstFileHandle && handle < kHandles ? host_fds[handle] : -1;
}

// DOS's read-only attribute is the host's missing owner write permission. DOS keeps such a file
// from being written, truncated or deleted whoever runs the program (the host would let its
// administrator do all three).
bool read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// DOS knows files and folders only. Host: a symbolic link (dangling or not), a FIFO, a device
// or a socket in the last component of a path is none of them, and the file calls refuse it
// with "access denied" instead of reaching through it: a link would let the program write a
// file elsewhere, a FIFO would block it or swallow its data, a device would take its writes.
// The folders above the last component are the user's to arrange and are followed.
bool dos_file_or_folder(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// Opens a host file on a new handle. A handle is found first, so that a full table creates no
// file; a file that cannot be opened or created is not touched. What stands at the path is
// looked at first without following a link and without opening it; the open itself never
// follows a link and never blocks (on a FIFO swapped in meanwhile), and what it opened must be
// a regular file, or the descriptor is closed unused.
void open_on_handle(RegisterFrame& regs, int host_flags, mode_t mode, Call call) {
  char path[kMaxPath * 2];
  if (!host_path_of(regs, path)) {
    dos::fail(regs, kDosPathNotFound);
    return;
  }
  const int handle = free_handle();
  if (handle < 0) {
    dos::fail(regs, kDosTooManyOpenFiles);
    return;
  }
  struct stat st {};
  const bool exclusive = (host_flags & O_EXCL) != 0;  // fails on whatever is there, untouched
  if (!exclusive && ::lstat(path, &st) == 0) {
    const bool writes = (host_flags & O_ACCMODE) != O_RDONLY;
    if (!dos_file_or_folder(st) || (writes && S_ISREG(st.st_mode) && read_only(st))) {
      dos::fail(regs, kDosAccessDenied);
      return;
    }
  }
  int fd;
  do {
    fd = ::open(path, host_flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    dos::fail(regs, dos_error(errno, call, path));
    return;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // DOS opens no folder as a file
    ::close(fd);
    dos::fail(regs, kDosAccessDenied);
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  host_fds[handle] = fd;
  dos::succeed(regs, static_cast<std::uint16_t>(handle));
}

mode_t mode_of_attributes(std::uint16_t attributes) {
  return (attributes & kReadOnlyAttribute) != 0 ? 0444 : 0666;
}

// Writes all of [data, data + count) to a host descriptor, retrying after signals. Returns the
// bytes written, which fall short only when the host refused more (errno then says why).
std::size_t write_all(int fd, const std::uint8_t* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0) errno = ENOSPC;
      break;
    }
  }
  return done;
}

void teletype(std::uint8_t ch) {
  RegisterFrame regs{};
  regs.ax = make_word(0x0E, ch);
  regs.ds = kDataSegment;
  interrupt(kVectorVideo, regs);
}

std::uint16_t read_key() {
  RegisterFrame regs{};
  regs.ds = kDataSegment;
  interrupt(kVectorKeyboardBios, regs);
  return regs.ax;
}

// The bytes at DS:DX run on in linear memory and wrap at the 1 MiB end (A20 off): at most two
// pieces, each handed to `piece(host pointer, bytes)`, which returns the bytes it handled.
template <typename Piece>
std::size_t for_each_piece(const RegisterFrame& regs, std::size_t count, Piece piece) {
  const std::uint32_t start = linear(regs.ds, regs.dx);
  const std::size_t first = std::min<std::size_t>(count, kMemorySize - start);
  const std::size_t done = piece(memory() + start, first);
  if (done < first || first == count) return done;
  return done + piece(memory(), count - first);
}

// Host: the host's text streams end a line with LF alone, so the CR of each CR LF that the
// program's text-mode output carries is left out. Returns the bytes taken from p.
std::size_t write_host_text(int fd, const std::uint8_t* p, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (p[i] != '\r' || p[i + 1] != '\n') continue;
    const std::size_t run = i - start;
    if (write_all(fd, p + start, run) < run) return start + run;
    start = i + 1;  // the CR counts as taken
  }
  return start + write_all(fd, p + start, n - start);
}

// Standard output or error. On the screen each byte goes through the teletype (and standard
// output's into the keeper too).
void write_device(RegisterFrame& regs, int handle) {
  if (output_target == StandardOutput::Host) {
    const std::size_t done =
        for_each_piece(regs, regs.cx, [&](const std::uint8_t* p, std::size_t n) {
          return write_host_text(handle == kStandardError ? STDERR_FILENO : STDOUT_FILENO, p, n);
        });
    if (done < regs.cx && handle != kStandardError) note_standard_output_error(errno);
    if (done == 0 && regs.cx != 0) {
      dos::fail(regs, dos_error(errno, Call::Write));
    } else {
      dos::succeed(regs, static_cast<std::uint16_t>(done));
    }
    return;
  }
  const std::uint16_t count = regs.cx;
  const bool keep = handle != kStandardError;
  for_each_piece(regs, count, [keep](const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      teletype(p[i]);
      if (keep) keep_screen_output(p[i]);
    }
    return n;
  });
  dos::succeed(regs, count);
}

// Standard input: a line from the keyboard, echoed, Backspace taking back the last character;
// Enter ends it and is stored as CR LF when there is room.
void read_console(RegisterFrame& regs) {
  constexpr std::uint8_t kBackspace = 0x08, kReturn = 0x0D, kLineFeed = 0x0A;
  const std::uint16_t count = regs.cx;
  std::uint16_t length = 0;
  auto store = [&](std::uint8_t ch) {
    pokeb(regs.ds, static_cast<std::uint16_t>(regs.dx + length), ch);
    ++length;
  };
  while (length < count) {
    const std::uint8_t ch = low_byte(read_key());
    if (ch == kReturn) {
      store(kReturn);
      teletype(kReturn);
      teletype(kLineFeed);
      if (length < count) store(kLineFeed);
      break;
    }
    if (ch == kBackspace) {
      if (length > 0) {
        --length;
        teletype(kBackspace);
        teletype(' ');
        teletype(kBackspace);
      }
      continue;
    }
    if (ch == 0) continue;  // keys without a character do not make text
    store(ch);
    teletype(ch);
  }
  dos::succeed(regs, length);
}

}  // namespace

int standard_output_error() { return stdout_error.load(); }

void note_standard_output_error(int error) {
  int none = 0;
  stdout_error.compare_exchange_strong(none, error != 0 ? error : EIO);
}

void write_kept_screen_output() {
  if (kept_written.exchange(true)) return;
  const std::size_t length = kept_length.load(std::memory_order_acquire);
  if (write_all(STDOUT_FILENO, reinterpret_cast<const std::uint8_t*>(kept.data()), length) <
      length) {
    note_standard_output_error(errno);
  }
}

std::size_t screen_output_not_kept() { return not_kept.load(std::memory_order_relaxed); }

void set_dos_directory(const char* path) {
  if (path == nullptr || path[0] == '\0') path = ".";
  std::strncpy(dos_directory, path, sizeof dos_directory - 1);
  dos_directory[sizeof dos_directory - 1] = '\0';
}

namespace dos {

void succeed(RegisterFrame& regs, std::uint16_t ax) {
  regs.ax = ax;
  set_carry(regs, false);
}

void fail(RegisterFrame& regs, std::uint16_t error) {
  regs.ax = error;
  set_carry(regs, true);
}

void reset_files(StandardOutput standard_output) {
  for (int& fd : host_fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  output_target = standard_output;
  stdout_error.store(0);
  kept_length.store(0);
  not_kept.store(0);
  kept_written.store(false);
  kept_cr = false;
}

void create_file(RegisterFrame& regs) {
  open_on_handle(regs, O_RDWR | O_CREAT | O_TRUNC, mode_of_attributes(regs.cx), Call::Create);
}

void create_new_file(RegisterFrame& regs) {
  open_on_handle(regs, O_RDWR | O_CREAT | O_EXCL, mode_of_attributes(regs.cx), Call::Create);
}

void open_file(RegisterFrame& regs) {
  constexpr std::array<int, 3> kAccess = {O_RDONLY, O_WRONLY, O_RDWR};
  const int access = low_byte(regs.ax) & 0x07;  // bits 4-6 (sharing) are not modelled
  if (access >= static_cast<int>(kAccess.size())) {
    fail(regs, kDosInvalidAccess);
    return;
  }
  open_on_handle(regs, kAccess[access], 0, Call::Open);
}

// Host: the standard devices stay open for the machine's life; closing one is accepted.
void close_file(RegisterFrame& regs) {
  const std::uint16_t handle = regs.bx;
  if (handle < kFirstFileHandle && handle != 3 && handle != 4) {
    succeed(regs, 0);
    return;
  }
  const int fd = file_fd(handle);
  if (fd < 0) {
    fail(regs, kDosInvalidHandle);
    return;
  }
  host_fds[handle] = -1;
  ::close(fd);  // Host: a close that the host reports as failed has still freed the descriptor
  succeed(regs, 0);
}

void read_file(RegisterFrame& regs) {
  if (regs.bx <= kStandardError) {
    read_console(regs);
    return;
  }
  const int fd = file_fd(regs.bx);
  if (fd < 0) {
    fail(regs, kDosInvalidHandle);
    return;
  }
  int error = 0;
  const std::size_t done = for_each_piece(regs, regs.cx, [&](std::uint8_t* p, std::size_t n) {
    ssize_t got;
    do {
      got = ::read(fd, p, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) error = errno;
    return got < 0 ? std::size_t{0} : static_cast<std::size_t>(got);
  });
  if (error != 0 && done == 0) {
    fail(regs, dos_error(error, Call::Read));
  } else {
    succeed(regs, static_cast<std::uint16_t>(done));
  }
}

// CX = 0 writes nothing. A write that the host cuts short returns the count with carry clear,
// as DOS does on a full disk; a write of which nothing could be stored fails with an error code.
void write_file(RegisterFrame& regs) {
  const std::uint16_t handle = regs.bx;
  if (handle <= kStandardError) {  // the console device, whichever of its three handles
    write_device(regs, handle);
    return;
  }
  const int fd = file_fd(handle);
  if (fd < 0) {
    fail(regs, kDosInvalidHandle);
    return;
  }
  if (regs.cx == 0) {
    succeed(regs, 0);
    return;
  }
  // Host: a file deleted on the host while it is open still takes writes, which then reach no
  // file: refuse them, so that the writer learns of the loss.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0) {
    fail(regs, kDosAccessDenied);
    return;
  }
  const std::size_t done = for_each_piece(
      regs, regs.cx, [fd](const std::uint8_t* p, std::size_t n) { return write_all(fd, p, n); });
  if (done == 0) {
    fail(regs, dos_error(errno, Call::Write));
  } else {
    succeed(regs, static_cast<std::uint16_t>(done));
  }
}

void delete_file(RegisterFrame& regs) {
  char path[kMaxPath * 2];
  if (!host_path_of(regs, path)) {
    fail(regs, kDosPathNotFound);
    return;
  }
  struct stat st {};
  if (::lstat(path, &st) != 0) {
    fail(regs, dos_error(errno, Call::Delete, path));
    return;
  }
  if (!S_ISREG(st.st_mode) || read_only(st)) {  // a folder, a link, a FIFO, a device, a socket
    fail(regs, kDosAccessDenied);
    return;
  }
  if (::unlink(path) != 0) {
    fail(regs, dos_error(errno, Call::Delete, path));
    return;
  }
  succeed(regs, 0);
}

void seek_file(RegisterFrame& regs) {
  constexpr std::array<int, 3> kOrigin = {SEEK_SET, SEEK_CUR, SEEK_END};
  const int fd = file_fd(regs.bx);
  if (fd < 0) {
    fail(regs, kDosInvalidHandle);
    return;
  }
  const std::uint8_t origin = low_byte(regs.ax);
  if (origin >= kOrigin.size()) {
    fail(regs, kDosInvalidFunction);
    return;
  }
  const auto distance = static_cast<std::int32_t>((std::uint32_t{regs.cx} << 16) | regs.dx);
  const off_t at = ::lseek(fd, distance, kOrigin[origin]);
  if (at < 0) {
    fail(regs, dos_error(errno, Call::Seek));
    return;
  }
  regs.dx = static_cast<std::uint16_t>(static_cast<std::uint64_t>(at) >> 16);
  succeed(regs, static_cast<std::uint16_t>(at));
}

void write_standard_output(std::uint8_t ch) {
  if (output_target == StandardOutput::Host) {
    if (write_all(STDOUT_FILENO, &ch, 1) < 1) note_standard_output_error(errno);
  } else {
    teletype(ch);
    keep_screen_output(ch);
  }
}

}  // namespace dos

}  // namespace pc
