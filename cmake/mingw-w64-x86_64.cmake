# Cross-compiles for Windows x64 with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix:
# the POSIX thread model, for std::thread and std::mutex).
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One self-contained .exe: no libstdc++/libgcc/winpthread DLLs to carry along.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests run under Wine from CTest.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
# GoogleTest's assertions guard against a dangling else with a construct
# that this compiler does not see through ("if (x) ASSERT_...;" warns here
# and nowhere else).
set(CMAKE_CXX_FLAGS_INIT "-Wno-dangling-else")
