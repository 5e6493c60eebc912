// The pieces of the C runtime that the host's own library cannot provide safely when tasks on one
// thread preempt each other: nothing here takes a host lock. The generator and the exit handlers
// are state of our own; time and the file calls go through int 21h, so the kernel's DOS guard
// covers them; the heap runs with interrupts masked, so no task is switched inside it.
// Formatting into caller buffers (snprintf and friends) may use the host library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// 15-bit pseudo-random numbers, 0 to kRandMax, from a state of our own.
inline constexpr int kRandMax = 0x7FFF;
int rand();
void srand(unsigned seed);

// Calendar time in seconds since 1970-01-01 00:00, from DOS's date and time (2Ah, 2Ch).
using time_t = std::int32_t;
time_t time(time_t* out);

// Handle-based files. Access and mode bits as in the DOS C libraries, under names of their own:
// the host headers define O_RDONLY, O_CREAT, S_IREAD, RAND_MAX ... as macros, which would rewrite
// any declaration of ours that used the same names.
inline constexpr int O_READ = 0x0001;
inline constexpr int O_WRITE = 0x0002;
inline constexpr int O_READWRITE = 0x0004;
inline constexpr int O_CREATE = 0x0100;
inline constexpr int O_TRUNCATE = 0x0200;
inline constexpr int O_EXCLUSIVE = 0x0400;
inline constexpr int O_APPENDING = 0x0800;
inline constexpr int O_TEXT = 0x4000;    // line feed stored as CR LF
inline constexpr int O_BINARY = 0x8000;  // bytes stored as they are (the default)
inline constexpr unsigned S_WRITE = 0x0080;
inline constexpr unsigned S_READ = 0x0100;

// open: a handle (5 and up), or -1 with errno_dos() set. write: the bytes taken from buf, or -1.
int open(const char* path, int access, unsigned mode = 0);
int write(int handle, const void* buf, unsigned len);
int read(int handle, void* buf, unsigned len);
int close(int handle);
int errno_dos();  // DOS error code of the last failed file call

// Formatted output to standard output (handle 1, text mode: a line feed goes out as CR LF).
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

void* malloc(std::size_t size);
void free(void* block);

// Exit handlers, run in reverse order by exit() and when the program's main returns.
int atexit(void (*handler)());
// exit(): runs the exit handlers (once), then the exit hook, which ends the program: the host
// runner's hook stops the machine and the front end; the default ends the host process.
[[noreturn]] void exit(int status);
void run_exit_handlers();
void set_exit_hook(void (*hook)(int status));  // the hook must not return

}  // namespace pc
