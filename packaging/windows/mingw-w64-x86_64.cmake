# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which has
# std::thread and std::mutex). Host tools such as JUCE's juceaide stay native Linux programs.
# VESPER_MINGW_PREFIX names an extra prefix with libraries built for MinGW (libpng, libjpeg);
# the system's MinGW tree holds zlib and the Windows headers and libraries.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (vesperMingwTriplet x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${vesperMingwTriplet}-gcc-posix)
set (CMAKE_CXX_COMPILER ${vesperMingwTriplet}-g++-posix)
set (CMAKE_RC_COMPILER ${vesperMingwTriplet}-windres)
set (CMAKE_AR ${vesperMingwTriplet}-gcc-ar-posix CACHE FILEPATH "")
set (CMAKE_RANLIB ${vesperMingwTriplet}-gcc-ranlib-posix CACHE FILEPATH "")

set (CMAKE_FIND_ROOT_PATH /usr/${vesperMingwTriplet} ${VESPER_MINGW_PREFIX})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESPER_MINGW_PREFIX)

set (ENV{PKG_CONFIG_LIBDIR} "${VESPER_MINGW_PREFIX}/lib/pkgconfig:/usr/${vesperMingwTriplet}/lib/pkgconfig")
set (ENV{PKG_CONFIG_PATH} "")

# Self-contained files: no MinGW runtime DLLs (libstdc++, libgcc, winpthread, zlib) beside them.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set (CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/mingw-static-libraries.cmake")
