# Cross build for 64-bit Arm Linux on a Debian machine of another kind, with Debian's cross
# compiler (g++-aarch64-linux-gnu) and the arm64 multiarch libraries (libncurses-dev:arm64, ...:
# the "aarch64" line of packages.list). Tests and discovery run under qemu-user.
#
#   cmake --preset aarch64     (or: cmake -S . -B build/aarch64 --toolchain cmake/aarch64-linux-gnu.cmake)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# "-L /": the guest's loader and its libraries both come from the multiarch root
# (/lib/ld-linux-aarch64.so.1, /usr/lib/aarch64-linux-gnu). The cross compiler's own tree
# (/usr/aarch64-linux-gnu) holds a second glibc build: mixing the two hangs thread creation.
find_program(CLOCKTST_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CLOCKTST_QEMU_AARCH64} -L /)

# pkg-config reads the arm64 .pc files only (Debian ships no aarch64-linux-gnu-pkg-config).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
