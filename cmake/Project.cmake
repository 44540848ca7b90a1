# Shared build helpers.
#
# project_add_test(NAME <target> SOURCES <files...> LIBS <libs...> [LABELS unit|tool|e2e])
#   One GoogleTest program per module. Its main() (testing/test_main.cpp) points the
#   settings root at a fresh temporary folder, so no test touches the real home folder.
#   Each test case is one ctest test, unless DVDSUITE_WHOLE_TEST_PROGRAMS is on: then each
#   program is one ctest test that runs all its cases in one process (the sanitized suite,
#   where every process start costs the sanitizers' start-up and a leak check at exit).
option(DVDSUITE_WHOLE_TEST_PROGRAMS "Register each test program as one test running all its cases" OFF)
function(project_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_main GTest::gtest GTest::gmock)
  if(DVDSUITE_WHOLE_TEST_PROGRAMS)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    # A whole program may run for many minutes; each of its cases still ends within its own
    # bound. Before ctest has timed a run (a clean checkout), programs of outside-tool and
    # end-to-end cases, the long ones, start first.
    set(cost 1)
    if(NOT T_LABELS STREQUAL "unit")
      set(cost 10)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 3600 COST ${cost})
    return()
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# project_platform_library(<name> <sources...>)
#   A platform layer library. These are shared objects: the process must hold exactly one
#   copy of the handle table, last-error slot, module list and settings, whichever
#   deliverable calls them.
function(project_platform_library name)
  add_library(${name} SHARED ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
include(Module)
