# Cross build of Tavrelo.dll for 64-bit Windows with Debian's mingw-w64,
# the posix-threads variant (std::thread and std::mutex in the tests).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Tests and tools run under Wine's 64-bit loader itself: the `wine` wrapper
# starts a 64-bit program through start.exe, and a signal such as Ctrl+C
# then stops start.exe instead of the program.
find_program(TAVRELO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(TAVRELO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRELO_WINE64})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
