# The test that stands for those that could not be built: it fails, naming
# the Debian packages to install, so that a run of ctest on a machine
# without them never passes with tests left out.
#   cmake -DMISSING="pkg ..." -P missing_packages.cmake
message(FATAL_ERROR
  "Tests are missing because their packages were not found at configure time: ${MISSING}\n"
  "Install them (apt-get install ${MISSING}) and configure again:\n"
  "  cmake -S . -B build && cmake --build build -j2 && ctest --test-dir build --output-on-failure")
