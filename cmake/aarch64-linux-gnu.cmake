# Cross build for the target with Debian's aarch64 toolchain against the arm64
# sysroot that scripts/install-deps makes from Debian's packages (GLib,
# GStreamer and its plugins, the C library); programs built here run on the
# build machine under qemu-user with that sysroot as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The toolchain file is read again for every compiler check, where only the
# variables listed here come along.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELA_AARCH64_SYSROOT)
if(NOT VELA_AARCH64_SYSROOT)
  if(DEFINED ENV{VELA_AARCH64_SYSROOT} AND NOT "$ENV{VELA_AARCH64_SYSROOT}" STREQUAL "")
    set(VELA_AARCH64_SYSROOT "$ENV{VELA_AARCH64_SYSROOT}")
  else()
    set(VELA_AARCH64_SYSROOT /opt/vela/sysroot-arm64)
  endif()
  set(VELA_AARCH64_SYSROOT "${VELA_AARCH64_SYSROOT}" CACHE PATH
      "The arm64 sysroot made by scripts/install-deps")
endif()
# The stamp is written last, so a sysroot without it is missing or half made.
if(NOT EXISTS "${VELA_AARCH64_SYSROOT}/.vela-sysroot-packages")
  message(FATAL_ERROR
    "No arm64 sysroot at ${VELA_AARCH64_SYSROOT}: the aarch64 build compiles, links and "
    "runs its tests against it. Run scripts/install-deps (as root, or with sudo) to make it, "
    "or point VELA_AARCH64_SYSROOT at one it made.")
endif()

set(CMAKE_SYSROOT "${VELA_AARCH64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${VELA_AARCH64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's arm64 .pc files only and prefixes the paths
# they give with the sysroot.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VELA_AARCH64_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${VELA_AARCH64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${VELA_AARCH64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Tests and the programs they start run under qemu with the sysroot as their
# root. GStreamer under qemu: the arm64 plugins from the sysroot, a registry
# of its own in the build tree (never the native one), scanned in-process
# because its helper scanner is an arm64 program that cannot be run directly.
# GStreamer prefers the _1_0 names, so both are set, and an empty
# GST_PLUGIN_PATH_1_0 hides native plugin folders the caller may name (qemu's
# -U does not remove a variable inherited from the caller).
set(_vela_gst_plugins "${VELA_AARCH64_SYSROOT}/usr/lib/aarch64-linux-gnu/gstreamer-1.0")
set(_vela_gst_registry "${CMAKE_BINARY_DIR}/gstreamer-registry-aarch64.bin")
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64 -L "${VELA_AARCH64_SYSROOT}"
    -E "GST_PLUGIN_SYSTEM_PATH=${_vela_gst_plugins}"
    -E "GST_PLUGIN_SYSTEM_PATH_1_0=${_vela_gst_plugins}"
    -E "GST_REGISTRY=${_vela_gst_registry}"
    -E "GST_REGISTRY_1_0=${_vela_gst_registry}"
    -E GST_REGISTRY_FORK=no
    -E GST_PLUGIN_PATH_1_0=)
