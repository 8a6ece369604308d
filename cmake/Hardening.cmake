# Debian's hardening flags, as dpkg-buildflags gives them with hardening=+all: fortified libc
# calls (-D_FORTIFY_SOURCE=2), stack protection, format checks, and a read-only relocation
# table resolved at start (-Wl,-z,relro,-z,now). Taken from dpkg-buildflags where it exists, so
# they follow Debian's defaults; the build type keeps choosing optimisation and debug
# information. Off for the sanitizer and fuzzer builds, which instrument the same calls.
option(DTU_HARDENING "Build with Debian's hardening flags (dpkg-buildflags, hardening=+all)" ON)
if(NOT DTU_HARDENING OR DTU_SANITIZE OR DTU_FUZZ)
  return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  set(flags "")
  if(DPKG_BUILDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # -g and -O belong to the build type; the prefix map names the source folder, which would
    # give every checkout different objects (and defeat the shared compiler cache).
    list(FILTER flags EXCLUDE REGEX "^-(g[0-9]*|O[0-9sgz]?|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
  endif()
  set(DTU_HARDENING_${kind} ${flags})
endforeach()
if(NOT DPKG_BUILDFLAGS)
  set(DTU_HARDENING_CPPFLAGS -D_FORTIFY_SOURCE=2)
  set(DTU_HARDENING_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(DTU_HARDENING_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()
message(STATUS "Hardening: ${DTU_HARDENING_CPPFLAGS} ${DTU_HARDENING_CXXFLAGS} ${DTU_HARDENING_LDFLAGS}")

add_compile_options(${DTU_HARDENING_CXXFLAGS})
# _FORTIFY_SOURCE needs optimisation; a Debug build would only warn about it.
foreach(flag IN LISTS DTU_HARDENING_CPPFLAGS)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
endforeach()
add_link_options(${DTU_HARDENING_LDFLAGS})
