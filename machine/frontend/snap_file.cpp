// Writing a snap file: a new file beside the target, then an exchange of names that never
// replaces what is not a regular file.
#include "machine/frontend/snap_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pc {
namespace {

constexpr const char* kNotRegular = "exists and is not a regular file";
constexpr int kNameTries = 100;
constexpr int kPlaceTries = 10;

// Not a regular file: a device, FIFO, socket, folder or link (lstat looks at the link itself).
bool stands_but_not_regular(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A new file beside `path`, named after it, this process and a count: created exclusively, so
// that nothing already there (a link planted under the name included) is opened.
int create_beside(const std::string& path, std::string& name) {
  static std::atomic<unsigned> count{0};
  for (int tries = 0; tries < kNameTries; ++tries) {
    name = path + "." + std::to_string(getpid()) + "-" + std::to_string(count.fetch_add(1)) +
           ".partial";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

enum class Placed { Done, NotRegular, Failed };

// The new file takes the target's name. Where the target exists, the two names are exchanged
// in one step and the old entry, now under the new file's name, is looked at: a regular file is
// removed, anything else is exchanged back, untouched. Where it does not, the new file is
// renamed without replacing (and the exchange tried again if something appeared meanwhile).
// A file system without the exchange gets a look before a plain rename.
Placed put_in_place(const std::string& fresh, const std::string& path) {
  for (int tries = 0; tries < kPlaceTries; ++tries) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      if (!stands_but_not_regular(fresh.c_str())) return ::unlink(fresh.c_str()), Placed::Done;
      const int undone =
          ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
      return undone == 0 ? Placed::NotRegular : Placed::Failed;
    }
    if (errno == ENOENT) {
      if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return Placed::Done;
      }
      if (errno == EEXIST) continue;
    }
    if (errno != EINVAL && errno != ENOSYS) return Placed::Failed;
    if (stands_but_not_regular(path.c_str())) return Placed::NotRegular;
    return ::rename(fresh.c_str(), path.c_str()) == 0 ? Placed::Done : Placed::Failed;
  }
  errno = EBUSY;
  return Placed::Failed;
}

}  // namespace

std::optional<std::string> write_snap_file(const std::string& path, std::string_view bytes) {
  if (stands_but_not_regular(path.c_str())) return kNotRegular;
  std::string fresh;
  const int fd = create_beside(path, fresh);
  if (fd < 0) return std::strerror(errno);
  bool ok = write_all(fd, bytes);
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  Placed placed = Placed::Failed;
  if (ok) {
    placed = put_in_place(fresh, path);
    if (placed == Placed::Failed) error = errno;
  }
  if (placed != Placed::Done) ::unlink(fresh.c_str());
  if (placed == Placed::NotRegular) return kNotRegular;
  if (placed == Placed::Failed) return std::strerror(error);
  return std::nullopt;
}

}  // namespace pc
