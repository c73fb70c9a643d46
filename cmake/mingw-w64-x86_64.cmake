# Cross build for 64-bit Windows with MinGW-w64 from Debian, run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTRANE_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex come from winpthreads; the
# win32 model of GCC 12 has neither.
set(CMAKE_C_COMPILER ${VELTRANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTRANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTRANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELTRANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# gtest_discover_tests and ctest start the .exe files through Wine; a cache
# entry, so that -DCMAKE_CROSSCOMPILING_EMULATOR can give Wine its environment.
find_program(VELTRANE_WINE NAMES wine wine64)
if(VELTRANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTRANE_WINE} CACHE STRING "Runs the Windows programs here")
endif()

# Everything linked in, the C++ runtime and winpthreads too, so that an .exe runs
# without MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The assembler's guard for vector spills is set in the top CMakeLists.txt, for
# every MinGW build, this one or one on Windows itself.
