# GStreamer core, its app library (appsrc) and GLib, found through pkg-config:
# this machine's in the native builds, the arm64 sysroot's in the aarch64 build
# (the toolchain file points pkg-config there).
#
#   include(${PROJECT_SOURCE_DIR}/cmake/gstreamer.cmake)
#   vela_gstreamer(my_target)          # PRIVATE; or vela_gstreamer(my_lib PUBLIC)
#   vela_gstreamer_test(my_test)       # a test program that runs GStreamer
#
# or link vela::gstreamer directly. Missing development files stop the
# configure with a message naming scripts/install-deps.
include_guard(GLOBAL)

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(VELA_GST QUIET IMPORTED_TARGET GLOBAL
                    gstreamer-1.0 gstreamer-app-1.0 glib-2.0)
endif()
if(NOT VELA_GST_FOUND)
  if(CMAKE_CROSSCOMPILING)
    set(_vela_gst_where "in the arm64 sysroot ${CMAKE_SYSROOT}")
  else()
    set(_vela_gst_where "on this machine")
  endif()
  message(FATAL_ERROR
    "GStreamer (gstreamer-1.0, gstreamer-app-1.0) and GLib development files not found "
    "${_vela_gst_where} through pkg-config: run scripts/install-deps.")
endif()
message(STATUS "GStreamer ${VELA_GST_gstreamer-1.0_VERSION} for ${CMAKE_SYSTEM_PROCESSOR}: "
               "${VELA_GST_LINK_LIBRARIES}")

add_library(vela::gstreamer ALIAS PkgConfig::VELA_GST)

# vela_gstreamer(target [PRIVATE|PUBLIC|INTERFACE]): links GStreamer core,
# app and GLib into target.
function(vela_gstreamer target)
  set(scope PRIVATE)
  if(ARGC GREATER 1)
    set(scope ${ARGV1})
  endif()
  target_link_libraries(${target} ${scope} PkgConfig::VELA_GST)
endfunction()

# vela_gstreamer_test(target): for a test program that runs GStreamer: links
# it, and tells LeakSanitizer about the one block GLib leaves behind on
# purpose (testing/gstreamer_leaks.cpp), so the ASan build reports only real
# leaks.
function(vela_gstreamer_test target)
  vela_gstreamer(${target})
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/testing/gstreamer_leaks.cpp)
endfunction()
