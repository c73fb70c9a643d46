# The suites a Windows build runs: those that need no fork, pipe, FIFO, socket or
# file mode of POSIX. Wine runs them, through CMAKE_CROSSCOMPILING_EMULATOR.
add_executable(engine_tests
  SignatureTableTest.cpp
  BlockMatcherTest.cpp
  SectorBuilderTest.cpp
  SectorMatcherTest.cpp
  MatcherBuildTest.cpp
  CpuDispatchTest.cpp
  FileScannerTest.cpp
)
target_link_libraries(engine_tests PRIVATE veltrane_engine GTest::gtest_main)
target_compile_definitions(engine_tests PRIVATE VELTRANE_VECTORS_DIR="${VELTRANE_VECTORS_DIR}")
gtest_discover_tests(engine_tests DISCOVERY_TIMEOUT 60)

add_executable(job_tests PathRulesTest.cpp PerfMeterTest.cpp)
target_link_libraries(job_tests PRIVATE veltrane_job GTest::gtest_main)
gtest_discover_tests(job_tests DISCOVERY_TIMEOUT 60)

add_executable(thread_exit_tests ThreadExitTest.cpp)
target_link_libraries(thread_exit_tests PRIVATE veltrane_image GTest::gtest_main)
gtest_discover_tests(thread_exit_tests DISCOVERY_TIMEOUT 60)

# The ISO 9660 reader on images written by the test itself.
add_executable(iso_tests IsoVolumeTest.cpp)
target_link_libraries(iso_tests PRIVATE veltrane_image GTest::gtest_main)
gtest_discover_tests(iso_tests DISCOVERY_TIMEOUT 60)

# The resources of the programs: this test carries them as they do, and reads
# them back from itself and from veltrane-scan.exe.
add_executable(resource_tests WindowsResourcesTest.cpp)
veltrane_windows_resources(resource_tests "Veltrane resource tests")
# version: GetFileVersionInfo and VerQueryValue, which read the version resource
# as Explorer does.
target_link_libraries(resource_tests PRIVATE GTest::gtest_main version)
# For the C++ alone: the resource file defines the same names for itself.
target_compile_definitions(resource_tests PRIVATE $<$<COMPILE_LANGUAGE:CXX>:
  VELTRANE_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} VELTRANE_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  VELTRANE_VERSION_PATCH=${PROJECT_VERSION_PATCH} VELTRANE_VERSION_TEXT="${PROJECT_VERSION}">)
target_compile_definitions(resource_tests PRIVATE $<$<COMPILE_LANGUAGE:CXX>:
  VELTRANE_SCAN_FROM_TESTS=L"$<PATH:RELATIVE_PATH,$<TARGET_FILE:veltrane-scan>,$<TARGET_FILE_DIR:resource_tests>>">)
add_dependencies(resource_tests veltrane-scan)
if(VELTRANE_BUILD_UI)
  target_compile_definitions(resource_tests PRIVATE $<$<COMPILE_LANGUAGE:CXX>:
    VELTRANE_WINDOW_FROM_TESTS=L"$<PATH:RELATIVE_PATH,$<TARGET_FILE:veltrane>,$<TARGET_FILE_DIR:resource_tests>>">)
  add_dependencies(resource_tests veltrane)
endif()
gtest_discover_tests(resource_tests DISCOVERY_TIMEOUT 60)

# What only Windows has.
add_subdirectory(windows)
