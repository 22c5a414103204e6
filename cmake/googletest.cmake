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
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # End-to-end tests start the built programs; in the cross build they run
  # under the same emulator as the tests themselves.
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  target_compile_definitions(${name} PRIVATE VELA_TEST_EMULATOR="${emulator}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testing)
  gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL} DISCOVERY_TIMEOUT 120
                       DISCOVERY_MODE PRE_TEST)
endfunction()

# The test helpers under testing/ have tests of their own (testing/tests),
# read at the end of the top folder (where no folder can be added any more)
# unless the top folder added them itself or VELA_SKIP names them. Their
# targets live in the top build folder.
function(_vela_add_testing_tests)
  get_property(added GLOBAL PROPERTY VELA_TESTING_TESTS_ADDED)
  if(NOT added AND NOT "testing" IN_LIST VELA_SKIP AND NOT "testing/tests" IN_LIST VELA_SKIP
     AND EXISTS ${PROJECT_SOURCE_DIR}/testing/tests/CMakeLists.txt)
    include(${PROJECT_SOURCE_DIR}/testing/tests/CMakeLists.txt)
  endif()
endfunction()
cmake_language(DEFER CALL _vela_add_testing_tests)
