# Shared build helpers.
#
# project_add_test(NAME <target> SOURCES <files...> LIBS <libs...> [LABELS unit|tool|e2e])
#   One GoogleTest program per module. Its main() (testing/test_main.cpp) points the
#   settings root at a fresh temporary folder, so no test touches the real home folder.
function(project_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_main GTest::gtest GTest::gmock)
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
