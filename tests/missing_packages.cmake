# The test that stands for those that could not be built: it fails, saying
# what to install or to switch back on and how to configure again, so that
# a run of ctest on a machine without them never passes with tests left out.
#   cmake -DADVICE="..." -P missing_packages.cmake
message(FATAL_ERROR "Tests are left out. ${ADVICE}")
