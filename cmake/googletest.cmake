# GoogleTest for the tests: GTest::gtest and GTest::gtest_main.
#
# A native build uses the installed library (Debian package libgtest-dev)
# where there is one; without it GTest_FOUND stays false and the tests say
# what to install (tests/CMakeLists.txt).
# That library is built for the host, so a cross build compiles GoogleTest
# from its sources instead (the same package ships them under
# /usr/src/googletest), with the cross compiler and outside the project's
# warning flags.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest)
  return()
endif()

set(KELVARIN_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources, compiled with the project when cross compiling")
if(NOT EXISTS ${KELVARIN_GTEST_SOURCE}/CMakeLists.txt)
  message(WARNING "no GoogleTest sources in ${KELVARIN_GTEST_SOURCE} "
                  "(Debian package libgtest-dev; or set KELVARIN_GTEST_SOURCE)")
  set(GTest_FOUND FALSE)
  return()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# SYSTEM: its headers are included like installed ones, so the project's
# -Werror does not apply to them.
add_subdirectory(${KELVARIN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
set(GTest_FOUND TRUE)
