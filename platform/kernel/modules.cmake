# Modules: LoadLibrary, GetProcAddress by name and ordinal, GetModuleHandle, module files.
target_sources(plat_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp)
target_link_libraries(plat_kernel PRIVATE ${CMAKE_DL_LIBS})

# Test modules: a plug-in and a shared library with exports, strings and version, and the
# test program's own resources (found through GetModuleHandle(NULL)).
project_add_module(NAME modtest KIND PLUGIN LIBS plat_kernel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/modules_data/plugin.cpp
  RESOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/modules_data/plugin_resources.cpp)
project_add_module(NAME modtestlib KIND SHARED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/modules_data/library.cpp
  RESOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/modules_data/library_resources.cpp)
target_sources(plat_kernel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/modules_test.cpp)
project_module_descriptor(plat_kernel_tests KIND PROGRAM
  RESOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/modules_data/program_resources.cpp)
add_dependencies(plat_kernel_tests modtest modtestlib)
target_compile_definitions(modtest PRIVATE
  MODULES_TEST_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/modules_data")
