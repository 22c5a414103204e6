# What every installed program says about itself: its release number for
# --version, from one generated header that only the files printing it
# include, and its manual page (man/). Included from the top CMakeLists.txt
# after cmake/install.cmake, which sets VELA_VERSION,
# once every program's target exists.
include_guard(GLOBAL)

configure_file(${CMAKE_CURRENT_LIST_DIR}/vela_version.h.in
               ${PROJECT_BINARY_DIR}/generated/vela_version.h @ONLY)
add_library(vela_version INTERFACE)
target_include_directories(vela_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# The targets whose code prints the version (csiprobe's command line is a
# library of its own, for its tests).
foreach(target csiprobe_frontend csireplay provtool otppack csiexport camhost kal_tuning csisynth)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE vela_version)
  endif()
endforeach()

add_subdirectory(${PROJECT_SOURCE_DIR}/man ${PROJECT_BINARY_DIR}/man)
