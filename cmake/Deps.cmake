# Every third-party library the project links, found once here. All of them are Debian
# packages that `./run setup` installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(GTest REQUIRED)
# zlib only in the tests, which build archives that libzip would refuse to write.
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBUV REQUIRED IMPORTED_TARGET libuv)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The desktop credential store: the Secret Service through libsecret.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# Images, text, the window and sound: SDL2 with its image, font and mixer libraries.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_image SDL2_ttf SDL2_mixer)
# ALSA's library, which SDL's sound goes through, only to take its error lines (MixerAudio).
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
# The X display's own library: the window tells a window that another program destroyed, and
# a display that was lost, from what Xlib reports (XWindowWatch.cpp; the lost display through
# XSetIOErrorExitHandler, new in libX11 1.7), and the window tests talk to Xvfb directly.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11>=1.7)
# The installed fonts, asked for one that has the characters the first font lacks.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# The text measure asks ICU which characters are combining marks.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
find_library(BOOST_STACKTRACE_LIB NAMES boost_stacktrace_backtrace REQUIRED)
find_library(BACKTRACE_LIB NAMES backtrace)
# Boost.Stacktrace's backtrace backend includes <backtrace.h>, which Debian ships in gcc's
# private include folder: g++ finds it by itself, clang (the fuzz build) does not. Only the
# two libbacktrace headers are copied into a folder of the build, so clang never sees gcc's
# other private headers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  file(GLOB BACKTRACE_HEADER_DIRS /usr/lib/gcc/*/*/include)
  find_path(BACKTRACE_HEADER_DIR backtrace.h HINTS ${BACKTRACE_HEADER_DIRS})
  if(BACKTRACE_HEADER_DIR)
    set(BACKTRACE_INCLUDE_DIR ${PROJECT_BINARY_DIR}/backtrace-include)
    foreach(h backtrace.h backtrace-supported.h)
      if(EXISTS ${BACKTRACE_HEADER_DIR}/${h})
        configure_file(${BACKTRACE_HEADER_DIR}/${h} ${BACKTRACE_INCLUDE_DIR}/${h} COPYONLY)
      endif()
    endforeach()
  endif()
endif()
if(LK_BENCH)
  find_package(benchmark REQUIRED)
endif()
