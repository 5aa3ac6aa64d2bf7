# Cross build for 32-bit Arm with hardware floating point (armhf: ARMv7 or
# later, a Raspberry Pi 2, 3 or 4 running a 32-bit system) with Debian's cross
# compiler (apt-get install g++-arm-linux-gnueabihf):
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabihf.cmake
# The tests run under Debian's qemu-user (qemu-arm).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The machine's own dynamic loader, started as the program, takes its
# libraries from the cross compiler's packages: qemu's -L would do that too,
# but it also shows the program that folder in place of / (so "/dev/zero"
# is not found), which the loader leaves alone. A static build (VASTOR_STATIC)
# runs its programs under qemu alone.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm /usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3 --library-path /usr/arm-linux-gnueabihf/lib)
set(VASTOR_PACKAGE_ARCH armhf CACHE STRING "The Debian architecture of the packages")
