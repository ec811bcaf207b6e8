# Cross build for Windows on 32-bit x86 with Debian's mingw-w64 (the posix
# thread model, which has std::thread). Programs and tests are linked
# statically, so no DLL beyond the system's own is needed; cross-built test
# programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(NOISE_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${NOISE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NOISE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NOISE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NOISE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# float and double arithmetic in SSE2 registers, so that every float or
# double value is rounded to its type as the code states (the x87 keeps
# such values at extended precision for as long as they stay in its
# registers, unpredictably, which breaks bit-exact results). long double
# stays on the x87, at the 64-bit precision the threads are given. The
# stack is realigned where SSE2 needs it: Windows guarantees threads only
# 4-byte alignment.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

# No link time in the PE header, so that a rebuild gives the same bytes.
# Release programs are stripped by the linker: a later strip would write
# the time of stripping into the header.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Test programs (gtest discovery included) run through Wine; the caller
# provides WINEPREFIX and the rest of Wine's environment.
find_program(NOISE_WINE wine)
if(NOISE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NOISE_WINE})
endif()
