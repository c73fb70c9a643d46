# The suites a Windows build runs: those that need no fork, pipe, FIFO, socket or
# file mode of POSIX. Wine runs them, through CMAKE_CROSSCOMPILING_EMULATOR.
add_executable(engine_tests
  SignatureTableTest.cpp
  BlockMatcherTest.cpp
  SectorBuilderTest.cpp
  SectorMatcherTest.cpp
  MatcherBuildTest.cpp
)
target_link_libraries(engine_tests PRIVATE veltrane_engine GTest::gtest_main)
target_compile_definitions(engine_tests PRIVATE VELTRANE_VECTORS_DIR="${VELTRANE_VECTORS_DIR}")
gtest_discover_tests(engine_tests DISCOVERY_TIMEOUT 60)
