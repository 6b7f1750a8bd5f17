# Shared part of the cross toolchain files: Debian's cross compiler for
# KELVARIN_CROSS_TRIPLE (package g++-TRIPLE), its libraries under /usr/TRIPLE,
# and qemu-user (package qemu-user) to run what it builds on this host. CMake
# puts the emulator in front of the test programs and of GoogleTest's test
# discovery; tests/CMakeLists.txt hands it on to the tests that start kelvarin
# themselves.
set(CMAKE_SYSTEM_NAME Linux)

find_program(KELVARIN_CROSS_CXX ${KELVARIN_CROSS_TRIPLE}-g++)
if(NOT KELVARIN_CROSS_CXX)
  message(FATAL_ERROR "${KELVARIN_CROSS_TRIPLE}-g++ not found (Debian package g++-${KELVARIN_CROSS_TRIPLE})")
endif()
set(CMAKE_CXX_COMPILER ${KELVARIN_CROSS_CXX})
# GoogleTest's project enables C as well.
set(CMAKE_C_COMPILER ${KELVARIN_CROSS_TRIPLE}-gcc)

# Libraries and headers of the target only; programs (python3, qemu) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVARIN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KELVARIN_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
if(NOT KELVARIN_QEMU)
  message(FATAL_ERROR "qemu-${CMAKE_SYSTEM_PROCESSOR} not found (Debian package qemu-user)")
endif()
# -L: where the emulator finds the target's dynamic loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVARIN_QEMU} -L /usr/${KELVARIN_CROSS_TRIPLE})
