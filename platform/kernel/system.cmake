# System queries: version, processors and memory, system folders, names, environment,
# groups and privileges, shutdown and DirectSetup's version.
target_sources(plat_kernel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/system.cpp)
target_sources(plat_kernel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/system_test.cpp)
