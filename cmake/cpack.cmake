# Debian packages, one per install component (cmake/install.cmake), for the
# architecture the build is for: arm64 from the aarch64 build, amd64 from the
# native one.
#
#   cpack --config BUILD/CPackConfig.cmake -B OUTPUT_DIR
#
# Dependencies are written here rather than found by dpkg-shlibdeps, which
# cannot see the arm64 sysroot's libraries: for each package, the Debian
# packages of the libraries its files name as needed (packaging/test-install
# checks the two against each other). The board's own libraries (framework,
# ISP device, sensor driver) are not Debian packages and are named in the
# descriptions instead; the TEE client library's package is a setting, since
# the board image may provide it outside dpkg.
include_guard(GLOBAL)

set(VELA_DEB_TEEC_PACKAGE "libteec1" CACHE STRING
    "Debian package of the board's TEE client library (libteec.so.1) that provtool and chipquery depend on; empty for none")
set(VELA_DEB_MAINTAINER "Vela tools developers <vela-tools@localhost>" CACHE STRING
    "Maintainer field of the Debian packages")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(VELA_DEB_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  set(VELA_DEB_ARCH amd64)
else()
  set(VELA_DEB_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
endif()

# The lowest versions to depend on: those built against. The C library's
# comes from its header in the sysroot (or this machine's), the others from
# their pkg-config files.
set(_vela_features "${CMAKE_SYSROOT}/usr/include/features.h")
set(VELA_DEB_LIBC_VERSION "")
if(EXISTS "${_vela_features}")
  file(STRINGS "${_vela_features}" _vela_glibc REGEX "^#define[ \t]+__GLIBC(_MINOR)?__[ \t]+[0-9]+")
  string(REGEX REPLACE ".*__GLIBC__[ \t]+([0-9]+).*" "\\1" _vela_major "${_vela_glibc}")
  string(REGEX REPLACE ".*__GLIBC_MINOR__[ \t]+([0-9]+).*" "\\1" _vela_minor "${_vela_glibc}")
  set(VELA_DEB_LIBC_VERSION "${_vela_major}.${_vela_minor}")
endif()
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(VELA_DEB_GST QUIET gstreamer-1.0 gstreamer-app-1.0 glib-2.0)
  pkg_check_modules(VELA_DEB_PNG QUIET libpng zlib)
endif()

# vela_deb_dep(VAR PACKAGE VERSION): "PACKAGE (>= VERSION)", or PACKAGE alone
# when the version is not known.
function(vela_deb_dep var package version)
  if(version)
    set(${var} "${package} (>= ${version})" PARENT_SCOPE)
  else()
    set(${var} "${package}" PARENT_SCOPE)
  endif()
endfunction()
vela_deb_dep(_vela_libc libc6 "${VELA_DEB_LIBC_VERSION}")
vela_deb_dep(_vela_glib libglib2.0-0 "${VELA_DEB_GST_glib-2.0_VERSION}")
vela_deb_dep(_vela_gst libgstreamer1.0-0 "${VELA_DEB_GST_gstreamer-1.0_VERSION}")
vela_deb_dep(_vela_gstapp libgstreamer-plugins-base1.0-0 "${VELA_DEB_GST_gstreamer-app-1.0_VERSION}")
vela_deb_dep(_vela_png libpng16-16 "${VELA_DEB_PNG_libpng_VERSION}")
vela_deb_dep(_vela_zlib zlib1g "${VELA_DEB_PNG_zlib_VERSION}")
string(REGEX MATCH "^[0-9]+" _vela_gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
set(_vela_cxx "${_vela_libc}" "libgcc-s1 (>= 3.0)" "libstdc++6 (>= ${_vela_gcc_major})")
set(_vela_teec "")
if(VELA_DEB_TEEC_PACKAGE)
  set(_vela_teec "${VELA_DEB_TEEC_PACKAGE}")
endif()

# vela_deb_component(COMPONENT PACKAGE SECTION SUMMARY DESCRIPTION
#                    [TARGET target] [DEPENDS dep...] [RECOMMENDS dep...]):
# the package of one component. A TARGET linked with -static (the shipped
# csiprobe and csireplay of the cross build) depends on nothing.
function(vela_deb_component component package section summary description)
  cmake_parse_arguments(arg "" "TARGET" "DEPENDS;RECOMMENDS" ${ARGN})
  string(TOUPPER "${component}" c)
  set(depends ${arg_DEPENDS})
  if(arg_TARGET AND TARGET ${arg_TARGET})
    get_target_property(options ${arg_TARGET} LINK_OPTIONS)
    if(options AND "-static" IN_LIST options)
      set(depends "")
    endif()
  endif()
  list(JOIN depends ", " depends)
  list(JOIN arg_RECOMMENDS ", " recommends)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME "${package}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_FILE_NAME DEB-DEFAULT PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION "${section}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_RECOMMENDS "${recommends}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${c}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
endfunction()

set(_vela_camflow_package "libcamflow${VELA_VERSION_MAJOR}")
set(_vela_camflow_exact "${_vela_camflow_package} (= ${VELA_VERSION})")

vela_deb_component(csiprobe csiprobe net
  "Wi-Fi channel state information capture"
  "Starts CSI measurement per station through the Wi-Fi driver's private ioctl, checks and counts the records the driver delivers (sysfs file or UDP), dumps them and stores them in a capture file."
  TARGET csiprobe DEPENDS ${_vela_cxx})
vela_deb_component(csireplay csireplay net
  "replay of CSI capture files"
  "Feeds a capture file through csiprobe's parser, statistics and record dump and prints what a live capture would."
  TARGET csireplay DEPENDS ${_vela_cxx})
vela_deb_component(provtool provtool admin
  "factory provisioning from an OTP pack"
  "Writes the key store, the SPI flash areas (/dev/mtd1, /dev/mtd12, /dev/mtd13) and, through the factory trusted application, the OTP fuses of one board. Needs the TEE client library and the factory trusted application."
  TARGET provtool DEPENDS ${_vela_cxx} ${_vela_teec})
vela_deb_component(chipquery chipquery admin
  "chip and OTP information for the factory"
  "Reads chip and OTP information and reads or writes single OTP words through the factory trusted application. Needs the TEE client library and the factory trusted application."
  TARGET chipquery DEPENDS ${_vela_cxx} ${_vela_teec})
vela_deb_component(otppack otppack utils
  "OTP pack builder, lister and verifier"
  "Builds OTP packs for provtool from a manifest, lists them and checks their integrity."
  TARGET otppack DEPENDS ${_vela_cxx})
vela_deb_component(csiexport csiexport science
  "export of CSI captures to NumPy archives, CSV and pictures"
  "Decodes the records of a capture file into NumPy archives, CSV tables and heatmap pictures."
  TARGET csiexport DEPENDS ${_vela_cxx} ${_vela_png} ${_vela_zlib})
vela_deb_component(camhost camhost video
  "camflow host: camera sessions from the command line"
  "Opens camflow with a tuning file, runs its sessions and writes the frames and metadata it receives."
  TARGET camhost DEPENDS ${_vela_camflow_exact} ${_vela_cxx} ${_vela_png}
  RECOMMENDS camflow-tuning)
vela_deb_component(camflow ${_vela_camflow_package} libs
  "ISP driver library for camera host applications"
  "Drives the image signal processor for a host: sessions on worker threads, per-unit settings between the parameter database and the device, and a GStreamer display on Wayland. Needs the board's ISP device library (libisp_driver.so), sensor driver library (libsensor_drv.so) and the framework's libkal_common_c.so.6, libkal_database_c.so.6 and libkal_json_c.so.6."
  TARGET camflow DEPENDS ${_vela_cxx} ${_vela_glib} ${_vela_gst} ${_vela_gstapp}
  RECOMMENDS gstreamer1.0-plugins-bad)
vela_deb_component(camflow_dev libcamflow-dev libdevel
  "ISP driver library for camera host applications (development files)"
  "The header camflow.h with the framework's declarations it uses, the link name and camflow.pc for pkg-config."
  DEPENDS ${_vela_camflow_exact})
vela_deb_component(camflow_tuning camflow-tuning video
  "tuning file for camflow's simulated camera"
  "The parameter database of the simulated VSIM2M sensor at 1080p30, a starting point for a board's own tuning file.")
set(CPACK_DEBIAN_CAMFLOW_TUNING_PACKAGE_ARCHITECTURE all)
vela_deb_component(framework vela-framework libs
  "framework common, database and JSON libraries"
  "Our own build of libkal_common_c.so.6, libkal_database_c.so.6 and libkal_json_c.so.6, with link names and the kal_tuning checker, for a board without the framework's libraries."
  DEPENDS ${_vela_cxx})
vela_deb_component(standins vela-standins misc
  "stand-ins for the board's drivers and libraries"
  "The ISP device, sensor driver and TEE client libraries, the preload libraries that model the Wi-Fi driver, the MTD flash and the ISP proc file, and csisynth; for trying the tools on a machine without the board's hardware."
  DEPENDS ${_vela_cxx})

# libcamflow's shlibs entry and the loader cache trigger, as Debian library
# packages carry them.
set(_vela_control "${PROJECT_BINARY_DIR}/install/debian-camflow")
file(MAKE_DIRECTORY "${_vela_control}")
file(WRITE "${_vela_control}/shlibs"
     "libcamflow ${VELA_VERSION_MAJOR} ${_vela_camflow_package} (>= ${VELA_VERSION})\n")
file(WRITE "${_vela_control}/triggers" "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_CAMFLOW_PACKAGE_CONTROL_EXTRA "${_vela_control}/shlibs;${_vela_control}/triggers")
set(CPACK_DEBIAN_CAMFLOW_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(_vela_control "${PROJECT_BINARY_DIR}/install/debian-ldconfig")
file(MAKE_DIRECTORY "${_vela_control}")
file(WRITE "${_vela_control}/triggers" "activate-noawait ldconfig\n")
foreach(c FRAMEWORK STANDINS)
  set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_EXTRA "${_vela_control}/triggers")
  set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vela-tools)
set(CPACK_PACKAGE_VERSION "${VELA_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vela tools developers")
set(CPACK_PACKAGE_CONTACT "${VELA_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${VELA_INSTALL_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${VELA_DEB_ARCH}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELA_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package directory in the build tree unless cpack -B names another.
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
include(CPack)
