# Cross build for 64-bit Arm (arm64: a Raspberry Pi 3, 4 or 5 running a 64-bit
# system, most Arm servers) with Debian's cross compiler
# (apt-get install g++-aarch64-linux-gnu):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
# The tests run under Debian's qemu-user (qemu-aarch64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The machine's own dynamic loader, started as the program, takes its
# libraries from the cross compiler's packages: qemu's -L would do that too,
# but it also shows the program that folder in place of / (so "/dev/zero"
# is not found), which the loader leaves alone. A static build (VASTOR_STATIC)
# runs its programs under qemu alone.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 --library-path /usr/aarch64-linux-gnu/lib)
set(VASTOR_PACKAGE_ARCH arm64 CACHE STRING "The Debian architecture of the packages")
