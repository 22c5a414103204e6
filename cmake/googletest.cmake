# GoogleTest is built from Debian's source package so that the same code serves
# the native, sanitizer and cross builds.
set(VELA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VELA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# vela_test(name LABEL label SOURCES ... LIBS ...): one GoogleTest program.
function(vela_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vela_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vela_testing GTest::gtest GTest::gmock
                                        GTest::gtest_main)
  # End-to-end tests start the built programs; in the cross build they run
  # under the same emulator as the tests themselves.
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  target_compile_definitions(${name} PRIVATE VELA_TEST_EMULATOR="${emulator}")
  gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL} DISCOVERY_TIMEOUT 120
                       DISCOVERY_MODE PRE_TEST)
endfunction()
