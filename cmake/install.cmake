# What `cmake --install` puts on a board, and the Debian packages made from it
# (cmake/cpack.cmake). Included once, at the end of the top-level
# CMakeLists.txt, so that every deliverable's target exists; each is guarded,
# so a build that leaves a folder out still configures and installs the rest.
#
# Components, one Debian package each:
#   csiprobe csireplay otppack csiexport camhost  programs in bin
#   provtool chipquery                            factory programs in sbin
#   camflow                                       libcamflow.so.N
#   camflow_dev                                   headers, libcamflow.so, camflow.pc
#   camflow_tuning                                the shipped tuning file
#   framework      (VELA_INSTALL_FRAMEWORK)       our framework libraries
#   framework_dev  (VELA_INSTALL_FRAMEWORK)       their link names
#   kal_tuning     (VELA_INSTALL_FRAMEWORK)       the tuning file checker
#   standins       (VELA_INSTALL_STANDINS)        our stand-ins for the board
#
# The board brings its own framework, ISP device, sensor and TEE client
# libraries, so the last four are left out of `cmake --install` unless asked
# for (`cmake --install BUILD --component framework` installs one by name
# either way); their packages are always made, for the integrator to choose.
include_guard(GLOBAL)

include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

option(VELA_INSTALL_FRAMEWORK
       "Install and package the framework's common, database and JSON libraries (for a board without them)"
       OFF)
option(VELA_INSTALL_STANDINS
       "Install and package the stand-ins for the board's ISP, sensor and TEE client libraries and the preload libraries"
       OFF)

# Debian keeps libraries in a folder per architecture (lib/aarch64-linux-gnu),
# for /usr and /usr/local alike; GNUInstallDirs picks it only for a native
# /usr, and googletest has already included it. On the first configure its
# plain default "lib" becomes the architecture's folder; a value set later
# with -DCMAKE_INSTALL_LIBDIR stays.
include(GNUInstallDirs)
if(NOT DEFINED VELA_INSTALL_LIBDIR_CHOSEN)
  get_property(_vela_help CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
  if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib"
     AND _vela_help STREQUAL "Object code libraries (lib)")
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
        "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})" FORCE)
    include(GNUInstallDirs)
  endif()
  set(VELA_INSTALL_LIBDIR_CHOSEN ON CACHE INTERNAL "")
endif()

# Where every stand-in library goes: a folder of their own beside the
# libraries, out of the loader's way, so that no stand-in can take the place
# of a board's own library or be taken for it. Programs reach them through
# LD_LIBRARY_PATH (the ISP device, sensor and TEE client stand-ins) or
# LD_PRELOAD (the Wi-Fi driver, MTD flash and ISP proc file models).
set(VELA_STANDIN_DIR "${CMAKE_INSTALL_LIBDIR}/vela-standins")

# vela_install_program(TARGET DESTINATION [COMPONENT name]): installs one
# program, when the build made it, into its own component (the target's name).
function(vela_install_program target destination)
  cmake_parse_arguments(arg "" "COMPONENT" "" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  if(NOT arg_COMPONENT)
    set(arg_COMPONENT ${target})
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT ${arg_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY VELA_INSTALL_COMPONENTS ${arg_COMPONENT})
endfunction()

# The deliverables and the tools around them. The factory programs go to
# sbin: they program fuses, flash and the key store, run as root on a board
# in the factory, and are no command for its users.
vela_install_program(csiprobe ${CMAKE_INSTALL_BINDIR})
vela_install_program(csireplay ${CMAKE_INSTALL_BINDIR})
vela_install_program(provtool ${CMAKE_INSTALL_SBINDIR})
vela_install_program(chipquery ${CMAKE_INSTALL_SBINDIR})
vela_install_program(otppack ${CMAKE_INSTALL_BINDIR})
vela_install_program(csiexport ${CMAKE_INSTALL_BINDIR})
vela_install_program(camhost ${CMAKE_INSTALL_BINDIR})

# libcamflow: libcamflow.so.MAJOR for the hosts that run, the link name, the
# header and camflow.pc for the hosts being built. camflow.h includes the
# framework's declarations (the open parameters hold framework handles and
# the host makes its queues and database with the framework's calls), so
# those headers are part of the host's interface and install beside it.
if(TARGET camflow)
  set_target_properties(camflow PROPERTIES VERSION ${VELA_VERSION} SOVERSION ${VELA_VERSION_MAJOR})
  install(TARGETS camflow
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT camflow
          NAMELINK_COMPONENT camflow_dev)
  set(VELA_CAMFLOW_HEADER_DIR "${CMAKE_INSTALL_INCLUDEDIR}/camflow")
  install(FILES
              ${PROJECT_SOURCE_DIR}/camflow/include/camflow.h
              ${PROJECT_SOURCE_DIR}/framework/common/include/kal_common.h
              ${PROJECT_SOURCE_DIR}/framework/common/include/kal_status.h
              ${PROJECT_SOURCE_DIR}/framework/database/include/kal_database.h
              ${PROJECT_SOURCE_DIR}/framework/database/include/kal_records_calibration.h
              ${PROJECT_SOURCE_DIR}/framework/database/include/kal_records_core.h
              ${PROJECT_SOURCE_DIR}/framework/database/include/kal_records_units.h
              ${PROJECT_SOURCE_DIR}/framework/json/include/kal_json.h
          DESTINATION ${VELA_CAMFLOW_HEADER_DIR} COMPONENT camflow_dev)

  # camflow.pc names the prefix the install is made for, which `cmake
  # --install --prefix` and cpack choose only then: it is written at install
  # time, from the install's CMAKE_INSTALL_PREFIX.
  foreach(dir LIBDIR INCLUDEDIR)
    set(rel "${CMAKE_INSTALL_${dir}}")
    if(dir STREQUAL "INCLUDEDIR")
      set(rel "${VELA_CAMFLOW_HEADER_DIR}")
    endif()
    if(NOT IS_ABSOLUTE "${rel}")
      set(rel "\${prefix}/${rel}")
    endif()
    set(_vela_pc_${dir} "${rel}")
  endforeach()
  set(_vela_pc_out "${PROJECT_BINARY_DIR}/install/camflow.pc")
  install(CODE "
    get_filename_component(VELA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    set(VELA_PC_LIBDIR [=[${_vela_pc_LIBDIR}]=])
    set(VELA_PC_INCLUDEDIR [=[${_vela_pc_INCLUDEDIR}]=])
    set(VELA_VERSION ${VELA_VERSION})
    configure_file([=[${PROJECT_SOURCE_DIR}/cmake/camflow.pc.in]=] [=[${_vela_pc_out}]=] @ONLY)
  " COMPONENT camflow_dev)
  install(FILES "${_vela_pc_out}"
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT camflow_dev)

  install(FILES ${PROJECT_SOURCE_DIR}/tuning/vsim2m-1080p30.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/camflow COMPONENT camflow_tuning)
  set_property(GLOBAL APPEND PROPERTY VELA_INSTALL_COMPONENTS camflow camflow_dev camflow_tuning)
endif()

# The optional parts install only by name unless their option is on; their
# packages are made either way.
set(_vela_framework_all EXCLUDE_FROM_ALL)
if(VELA_INSTALL_FRAMEWORK)
  set(_vela_framework_all "")
endif()
set(_vela_standins_all EXCLUDE_FROM_ALL)
if(VELA_INSTALL_STANDINS)
  set(_vela_standins_all "")
endif()

# The framework libraries under their sonames (libkal_common_c.so.6, ...),
# their link names for building hosts, and the tuning file checker.
foreach(lib kal_common_c kal_json_c kal_database_c)
  if(TARGET ${lib})
    install(TARGETS ${lib}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT framework
            NAMELINK_COMPONENT framework_dev ${_vela_framework_all})
    set_property(GLOBAL APPEND PROPERTY VELA_INSTALL_COMPONENTS framework framework_dev)
  endif()
endforeach()
if(TARGET kal_tuning)
  install(TARGETS kal_tuning RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT kal_tuning ${_vela_framework_all})
  set_property(GLOBAL APPEND PROPERTY VELA_INSTALL_COMPONENTS kal_tuning)
endif()

# The stand-ins: the libraries the programs link (ISP device, sensor driver,
# TEE client) and the preload libraries (Wi-Fi driver, MTD flash, ISP proc
# file), all in their own folder, and csisynth.
if(TARGET teec)
  # The board's TEE client library carries a versioned soname; the stand-in
  # carries the same, so that programs linked against it run on the board.
  set_target_properties(teec PROPERTIES SOVERSION 1)
endif()
foreach(lib isp_driver sensor_drv teec wifi_sim vela_mtd_sim vela_isp_proc)
  if(TARGET ${lib})
    install(TARGETS ${lib}
            LIBRARY DESTINATION ${VELA_STANDIN_DIR} COMPONENT standins
            NAMELINK_SKIP ${_vela_standins_all})
    set_property(GLOBAL APPEND PROPERTY VELA_INSTALL_COMPONENTS standins)
  endif()
endforeach()
if(TARGET csisynth)
  install(TARGETS csisynth RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT standins ${_vela_standins_all})
endif()

get_property(VELA_INSTALL_COMPONENTS GLOBAL PROPERTY VELA_INSTALL_COMPONENTS)
include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
