# Cross build for Windows x86-64 with Debian's mingw-w64 (POSIX threads, so
# std::thread and std::mutex work); tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_SYSTEM_VERSION 10)

set(KOLTRA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KOLTRA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOLTRA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KOLTRA_MINGW}-windres)
set(CMAKE_RC_FLAGS_INIT "--codepage=65001")  # resource texts are UTF-8
set(CMAKE_AR ${KOLTRA_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KOLTRA_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# Dependencies built by scripts/windows.sh (static libraries, headers, Qt).
# Defaults: the links the script leaves to the current cache entries.
set(_koltra_cache "$ENV{HOME}/.cache/koltra/windows")
if(DEFINED ENV{KOLTRA_WINDOWS_CACHE})
  set(_koltra_cache "$ENV{KOLTRA_WINDOWS_CACHE}")
endif()
set(_koltra_deps "$ENV{KOLTRA_WINDOWS_PREFIX}")
if(NOT _koltra_deps AND EXISTS "${_koltra_cache}/deps")
  file(REAL_PATH "${_koltra_cache}/deps" _koltra_deps)
endif()
set(_koltra_qt "$ENV{KOLTRA_WINDOWS_QT}")
if(NOT _koltra_qt AND EXISTS "${_koltra_cache}/qt")
  file(REAL_PATH "${_koltra_cache}/qt" _koltra_qt)
endif()
# The environment (set by scripts/windows.sh) wins over an older cache entry.
if(DEFINED ENV{KOLTRA_WINDOWS_PREFIX} OR NOT DEFINED CACHE{KOLTRA_WINDOWS_PREFIX})
  set(KOLTRA_WINDOWS_PREFIX "${_koltra_deps}" CACHE PATH
      "Prefix holding the cross-built dependencies" FORCE)
endif()
if(DEFINED ENV{KOLTRA_WINDOWS_QT} OR NOT DEFINED CACHE{KOLTRA_WINDOWS_QT})
  set(KOLTRA_WINDOWS_QT "${_koltra_qt}" CACHE PATH "Cross-built Qt (optional)" FORCE)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${KOLTRA_MINGW})
foreach(p IN ITEMS ${KOLTRA_WINDOWS_QT} ${KOLTRA_WINDOWS_PREFIX})
  if(p)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${p})
  endif()
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross prefix, never the host's .pc files.
if(KOLTRA_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${KOLTRA_WINDOWS_PREFIX}/lib/pkgconfig:${KOLTRA_WINDOWS_PREFIX}/share/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Debian's mingw zlib: the static archive, not the DLL's import library.
set(ZLIB_LIBRARY /usr/${KOLTRA_MINGW}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${KOLTRA_MINGW}/include CACHE PATH "")

find_program(KOLTRA_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(KOLTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOLTRA_WINE})
endif()
