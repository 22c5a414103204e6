# Debian packages, one per install component (cmake/install.cmake), for the
# architecture the build is for: arm64 from the aarch64 build, amd64 from the
# native one; camflow-tuning is the same package from either.
#
#   cpack --config BUILD/CPackConfig.cmake      (BUILD/*.deb; -B DIR for another folder)
#
# Dependencies are written here rather than found by dpkg-shlibdeps, which
# cannot see the arm64 sysroot's libraries: for each package, the Debian
# packages of the libraries its files name as needed (packaging/test-install
# checks the two against each other, and asks apt whether they resolve). The
# C library's lowest version is the highest symbol version the package's
# files use, read from them when they are packaged (deb_prebuild.cmake).
#
# The board's own libraries are not Debian packages, except where a board
# packages them: the framework's libraries are the virtual packages
# libkal-framework6 (the libraries) and libkal-framework-dev (their link
# names), which vela-framework and vela-framework-dev provide and a board's
# own framework packages can provide instead; the ISP device and sensor
# driver libraries are named in the descriptions; the TEE client library is
# the package VELA_DEB_TEEC_PACKAGE, on arm64 Debian's libteec1.
include_guard(GLOBAL)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(VELA_DEB_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  set(VELA_DEB_ARCH amd64)
else()
  set(VELA_DEB_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
endif()

# Defaults that earlier versions kept in the cache, where they would outlive
# the change: each is dropped while it still has its old description.
function(vela_deb_forget_old var help)
  get_property(cached_help CACHE ${var} PROPERTY HELPSTRING)
  if(cached_help STREQUAL help)
    unset(${var} CACHE)
  endif()
endfunction()
vela_deb_forget_old(VELA_DEB_TEEC_PACKAGE
  "Debian package of the board's TEE client library (libteec.so.1) that provtool and chipquery depend on; empty for none")
vela_deb_forget_old(VELA_DEB_MAINTAINER "Maintainer field of the Debian packages")

# Debian has libteec1 for arm64 only; elsewhere vela-standins provides it.
set(_vela_teec_default "")
if(VELA_DEB_ARCH STREQUAL "arm64")
  set(_vela_teec_default libteec1)
endif()
set(VELA_DEB_TEEC_PACKAGE "${_vela_teec_default}" CACHE STRING
    "Package of the TEE client library (libteec.so.1) that provtool and chipquery depend on: libteec1 where Debian has it (arm64), empty for none")
set(VELA_DEB_MAINTAINER "Vela tools developers <vela-tools@example.org>" CACHE STRING
    "Maintainer field of the Debian packages (name and mail address)")

# The lowest versions to depend on, for the libraries whose packages tie
# their version to the upstream one: those built against, from their
# pkg-config files. The C library's is set when packaging.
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
vela_deb_dep(_vela_glib libglib2.0-0 "${VELA_DEB_GST_glib-2.0_VERSION}")
vela_deb_dep(_vela_gst libgstreamer1.0-0 "${VELA_DEB_GST_gstreamer-1.0_VERSION}")
vela_deb_dep(_vela_gstapp libgstreamer-plugins-base1.0-0 "${VELA_DEB_GST_gstreamer-app-1.0_VERSION}")
vela_deb_dep(_vela_png libpng16-16 "${VELA_DEB_PNG_libpng_VERSION}")
vela_deb_dep(_vela_zlib zlib1g "${VELA_DEB_PNG_zlib_VERSION}")
# csiexport links matio where its build found it (tools/csiexport).
get_property(_vela_matio_version GLOBAL PROPERTY VELA_CSIEXPORT_MATIO_VERSION)
set(_vela_matio "")
if(_vela_matio_version)
  vela_deb_dep(_vela_matio libmatio11 "${_vela_matio_version}")
endif()
string(REGEX MATCH "^[0-9]+" _vela_gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
# "libc6" gets its version from the files packaged (deb_prebuild.cmake).
set(_vela_c libc6)
set(_vela_cxx libc6 "libgcc-s1 (>= 3.0)" "libstdc++6 (>= ${_vela_gcc_major})")
set(_vela_teec "${VELA_DEB_TEEC_PACKAGE}")
set(_vela_framework libkal-framework6)
set(_vela_framework_dev libkal-framework-dev)

set(_vela_camflow_package "libcamflow${VELA_VERSION_MAJOR}")
set(_vela_camflow_exact "${_vela_camflow_package} (= ${VELA_PACKAGE_VERSION})")
set(_vela_doc_sources "${PROJECT_SOURCE_DIR}/packaging")
set(_vela_doc_build "${PROJECT_BINARY_DIR}/install/doc")

# vela_deb_wrap(VAR TEXT): TEXT in lines of at most 72 characters, for a
# package description's long text (Debian's tools show it 80 wide).
function(vela_deb_wrap var text)
  # Semicolons would separate list items: they travel as another character.
  string(ASCII 31 unit)
  string(REPLACE ";" "${unit}" text "${text}")
  string(REGEX REPLACE "[ \t\n]+" ";" words "${text}")
  set(lines "")
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER 72)
      string(APPEND lines "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  string(REPLACE "${unit}" ";" text "${lines}${line}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# vela_deb_docs(COMPONENT PACKAGE EXCLUDE): the licence and the changelog,
# which Debian wants in every package, in /usr/share/doc/PACKAGE. The
# changelog has one entry, for the commit built, dated by it, so that the
# amd64 and arm64 builds write the same one.
# string(TIMESTAMP) tells the time SOURCE_DATE_EPOCH names.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_vela_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${VELA_SOURCE_DATE}")
string(TIMESTAMP _vela_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(DEFINED _vela_saved_epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${_vela_saved_epoch}")
else()
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
set(_vela_changelog_change "Built from the vela tools' sources, version ${VELA_VERSION}.")
if(VELA_COMMIT)
  set(_vela_changelog_change "Built from commit ${VELA_COMMIT} of the vela tools.")
endif()
find_program(VELA_GZIP gzip REQUIRED)
function(vela_deb_docs component package exclude)
  set(dir "${_vela_doc_build}/${package}")
  file(MAKE_DIRECTORY "${dir}")
  set(text "${package} (${VELA_PACKAGE_VERSION}) unstable; urgency=medium\n\n")
  string(APPEND text "  * ${_vela_changelog_change}\n\n")
  string(APPEND text " -- ${VELA_DEB_MAINTAINER}  ${_vela_changelog_date}\n")
  set(changelog "${dir}/changelog")
  set(old "")
  if(EXISTS "${changelog}")
    file(READ "${changelog}" old)
  endif()
  if(NOT old STREQUAL text OR NOT EXISTS "${changelog}.gz")
    file(WRITE "${changelog}" "${text}")
    # -n: no name or time inside, so that every build of a commit makes the
    # same bytes.
    execute_process(COMMAND "${VELA_GZIP}" -9nc INPUT_FILE "${changelog}"
                    OUTPUT_FILE "${changelog}.gz" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip of ${changelog} failed")
    endif()
  endif()
  install(FILES "${_vela_doc_sources}/copyright" "${changelog}.gz"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${package}"
          COMPONENT ${component} ${exclude})
endfunction()

# vela_deb_overrides(COMPONENT PACKAGE EXCLUDE TEXT): the lintian overrides of
# a package, each with the reason for it on the comment line above.
function(vela_deb_overrides component package exclude text)
  set(file "${PROJECT_BINARY_DIR}/install/lintian/${package}")
  file(WRITE "${file}" "${text}")
  install(FILES "${file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
          COMPONENT ${component} ${exclude})
endfunction()

# The optional components' files install by name only (install.cmake).
set(_vela_deb_optional framework framework_dev kal_tuning standins)

# vela_deb_component(COMPONENT PACKAGE SECTION SUMMARY DESCRIPTION
#                    [TARGET target] [MULTIARCH same|foreign]
#                    [DEPENDS dep...] [RECOMMENDS dep...]
#                    [PROVIDES name...] [CONFLICTS name...] [REPLACES name...]
#                    [OVERRIDES text]):
# the package of one component, with its licence, its changelog and the
# lintian overrides given (each with its reason on a comment line above). A
# TARGET linked with -static (the shipped csiprobe and csireplay of the cross
# build) depends on nothing, and says so to lintian.
function(vela_deb_component component package section summary description)
  cmake_parse_arguments(arg "" "TARGET;MULTIARCH;OVERRIDES"
                        "DEPENDS;RECOMMENDS;PROVIDES;CONFLICTS;REPLACES" ${ARGN})
  if(NOT component IN_LIST VELA_INSTALL_COMPONENTS)
    return()
  endif()
  string(TOUPPER "${component}" c)
  set(exclude "")
  if(component IN_LIST _vela_deb_optional)
    if((component MATCHES "^standins$" AND NOT VELA_INSTALL_STANDINS)
       OR (NOT component MATCHES "^standins$" AND NOT VELA_INSTALL_FRAMEWORK))
      set(exclude EXCLUDE_FROM_ALL)
    endif()
  endif()
  set(depends ${arg_DEPENDS})
  if(arg_TARGET AND TARGET ${arg_TARGET})
    get_target_property(options ${arg_TARGET} LINK_OPTIONS)
    if(options AND "-static" IN_LIST options)
      set(depends "")
      get_target_property(name ${arg_TARGET} OUTPUT_NAME)
      if(NOT name)
        set(name ${arg_TARGET})
      endif()
      string(APPEND arg_OVERRIDES
        "# Linked statically on purpose: it runs on boards whose root file system\n"
        "# has no C++ runtime, and is copied there alone.\n"
        "${package}: statically-linked-binary [usr/bin/${name}]\n")
    endif()
  endif()
  if(arg_OVERRIDES)
    vela_deb_overrides(${component} ${package} "${exclude}" "${arg_OVERRIDES}")
  endif()
  foreach(field DEPENDS RECOMMENDS PROVIDES CONFLICTS REPLACES)
    if(field STREQUAL "DEPENDS")
      list(JOIN depends ", " value)
    else()
      list(JOIN arg_${field} ", " value)
    endif()
    set(CPACK_DEBIAN_${c}_PACKAGE_${field} "${value}" PARENT_SCOPE)
  endforeach()
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME "${package}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_FILE_NAME DEB-DEFAULT PARENT_SCOPE)
  # CPack (3.25) writes no Multi-Arch field of its own: it rides on the line
  # of another field, which cpack writes as given.
  if(arg_MULTIARCH)
    string(APPEND section "\nMulti-Arch: ${arg_MULTIARCH}")
  endif()
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION "${section}" PARENT_SCOPE)
  vela_deb_wrap(description "${description}")
  set(CPACK_COMPONENT_${c}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
  vela_deb_docs(${component} ${package} "${exclude}")
endfunction()

get_property(VELA_INSTALL_COMPONENTS GLOBAL PROPERTY VELA_INSTALL_COMPONENTS)
list(REMOVE_DUPLICATES VELA_INSTALL_COMPONENTS)

set(_vela_standins_use
  "The stand-ins live in /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/vela-standins, out of the loader's way, so that they never take the place of the board's own libraries: a program uses them only when started with LD_LIBRARY_PATH (or LD_PRELOAD) naming that folder.")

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
  "Writes the key store, the SPI flash areas (/dev/mtd1, /dev/mtd12, /dev/mtd13) and, through the factory trusted application, the OTP fuses of one board. Needs the TEE client library (libteec.so.1) and the factory trusted application."
  TARGET provtool DEPENDS ${_vela_cxx} ${_vela_teec})
vela_deb_component(chipquery chipquery admin
  "chip and OTP information for the factory"
  "Reads chip and OTP information and reads or writes single OTP words through the factory trusted application. Needs the TEE client library (libteec.so.1) and the factory trusted application."
  TARGET chipquery DEPENDS ${_vela_cxx} ${_vela_teec})
vela_deb_component(otppack otppack utils
  "OTP pack builder, lister and verifier"
  "Builds OTP packs for provtool from a manifest, lists them and checks their integrity."
  TARGET otppack DEPENDS ${_vela_cxx})
vela_deb_component(csiexport csiexport science
  "export of CSI captures to NumPy archives, CSV and pictures"
  "Decodes the records of a capture file into NumPy archives, CSV tables and heatmap pictures, and where built with the matio library into MAT files for MATLAB and Octave."
  TARGET csiexport DEPENDS ${_vela_cxx} ${_vela_png} ${_vela_zlib} ${_vela_matio})
vela_deb_component(camhost camhost video
  "camflow host: camera sessions from the command line"
  "Opens camflow with a tuning file, runs its sessions and writes the frames and metadata it receives."
  TARGET camhost DEPENDS ${_vela_camflow_exact} ${_vela_framework} ${_vela_cxx} ${_vela_png}
  RECOMMENDS camflow-tuning)
vela_deb_component(camflow ${_vela_camflow_package} libs
  "ISP driver library for camera host applications"
  "Drives the image signal processor for a host: sessions on worker threads, per-unit settings between the parameter database and the device, and a GStreamer display on Wayland. Needs the board's ISP device library (libisp_driver.so) and sensor driver library (libsensor_drv.so). The display needs GStreamer's appsrc (gstreamer1.0-plugins-base) and waylandsink (gstreamer1.0-plugins-bad) and a running Wayland compositor; without them a host opens the driver with the display off."
  TARGET camflow MULTIARCH same
  DEPENDS ${_vela_cxx} ${_vela_glib} ${_vela_gst} ${_vela_gstapp} ${_vela_framework}
  RECOMMENDS gstreamer1.0-plugins-base gstreamer1.0-plugins-bad)
vela_deb_component(camflow_dev libcamflow-dev libdevel
  "ISP driver library for camera host applications (development files)"
  "The header camflow.h with the framework's declarations it uses, the link name and camflow.pc for pkg-config, which links the framework's libraries too."
  MULTIARCH same DEPENDS ${_vela_camflow_exact} ${_vela_framework_dev})
vela_deb_component(camflow_tuning camflow-tuning video
  "tuning file for camflow's simulated camera"
  "The parameter database of the simulated VSIM2M sensor at 1080p30, a starting point for a board's own tuning file."
  MULTIARCH foreign)
set(CPACK_DEBIAN_CAMFLOW_TUNING_PACKAGE_ARCHITECTURE all)
vela_deb_component(framework vela-framework libs
  "framework common, database and JSON libraries"
  "A build of the framework's libkal_common_c.so.6, libkal_database_c.so.6 and libkal_json_c.so.6 from the vela tools' sources, for a board without the framework's own libraries. It provides libkal-framework6, as a board's own framework package can instead, and only one of them can be installed."
  MULTIARCH same DEPENDS ${_vela_cxx}
  PROVIDES ${_vela_framework} CONFLICTS ${_vela_framework} REPLACES ${_vela_framework}
  OVERRIDES
    "# One package for the framework's three libraries, which are released together\n# and replaced together by a board's own framework package.\nvela-framework: package-name-doesnt-match-sonames\n")
vela_deb_component(framework_dev vela-framework-dev libdevel
  "framework common, database and JSON libraries (development files)"
  "The link names of vela-framework's libraries, for building hosts. It provides libkal-framework-dev, as a board's own framework development package can instead."
  MULTIARCH same DEPENDS "vela-framework (= ${VELA_PACKAGE_VERSION})"
  PROVIDES ${_vela_framework_dev} CONFLICTS ${_vela_framework_dev} REPLACES ${_vela_framework_dev})
vela_deb_component(kal_tuning kal-tuning utils
  "tuning file checker for camflow"
  "Loads a tuning file with the framework's database library as camflow would, and reports what it refuses or prints the database."
  TARGET kal_tuning DEPENDS ${_vela_c} ${_vela_framework})
set(_vela_standins_provides "")
if(NOT VELA_DEB_TEEC_PACKAGE)
  set(_vela_standins_provides libteec1)
endif()
vela_deb_component(standins vela-standins misc
  "stand-ins for the board's drivers and libraries"
  "The ISP device, sensor driver and TEE client libraries, the preload libraries that model the Wi-Fi driver, the MTD flash and the ISP proc file, and csisynth; for trying the tools on a machine without the board's hardware. ${_vela_standins_use}"
  DEPENDS ${_vela_cxx} PROVIDES ${_vela_standins_provides})

# Sonames, for dpkg-shlibdeps when an integrator packages a host: libcamflow
# by its symbols (camflow's exports, all C and all there since the first
# release) and its shlibs, the framework's libraries as the virtual package.
# Every library package triggers the loader cache.
set(_vela_control "${PROJECT_BINARY_DIR}/install/debian-camflow")
file(MAKE_DIRECTORY "${_vela_control}")
file(STRINGS "${PROJECT_SOURCE_DIR}/camflow/tests/exported_names.txt" _vela_exports REGEX "^[A-Za-z_]")
list(SORT _vela_exports)
set(_vela_symbols "libcamflow.so.${VELA_VERSION_MAJOR} ${_vela_camflow_package} #MINVER#\n")
string(APPEND _vela_symbols "* Build-Depends-Package: libcamflow-dev\n")
foreach(name IN LISTS _vela_exports)
  string(APPEND _vela_symbols " ${name}@Base 0.1.0\n")
endforeach()
file(WRITE "${_vela_control}/symbols" "${_vela_symbols}")
file(WRITE "${_vela_control}/shlibs"
     "libcamflow ${VELA_VERSION_MAJOR} ${_vela_camflow_package} (>= ${VELA_VERSION})\n")
file(WRITE "${_vela_control}/triggers" "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_CAMFLOW_PACKAGE_CONTROL_EXTRA
    "${_vela_control}/shlibs;${_vela_control}/symbols;${_vela_control}/triggers")
set(_vela_control "${PROJECT_BINARY_DIR}/install/debian-framework")
file(MAKE_DIRECTORY "${_vela_control}")
file(WRITE "${_vela_control}/shlibs"
     "libkal_common_c 6 ${_vela_framework}\nlibkal_database_c 6 ${_vela_framework}\nlibkal_json_c 6 ${_vela_framework}\n")
file(WRITE "${_vela_control}/triggers" "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_FRAMEWORK_PACKAGE_CONTROL_EXTRA "${_vela_control}/shlibs;${_vela_control}/triggers")
foreach(c CAMFLOW FRAMEWORK)
  set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endforeach()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vela-tools)
set(CPACK_PACKAGE_VERSION "${VELA_PACKAGE_VERSION}")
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
# The C library's version from the files packaged, and the commit's time for
# every time stamp in the packages.
set(VELA_DEB_READELF "${CMAKE_READELF}")
if(NOT VELA_DEB_READELF)
  find_program(VELA_DEB_READELF readelf REQUIRED)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb_prebuild.cmake.in
               ${PROJECT_BINARY_DIR}/install/deb_prebuild.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_BINARY_DIR}/install/deb_prebuild.cmake")
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb_config.cmake.in
               ${PROJECT_BINARY_DIR}/install/deb_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/install/deb_config.cmake")
# The packages go into the build folder unless cpack -B names another.
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
include(CPack)
