# System queries: version, processors and memory, system folders, names, environment,
# groups and privileges, shutdown and DirectSetup's version.
target_sources(plat_kernel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/system.cpp)
target_sources(plat_kernel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/system_test.cpp)

# The system modules programs load by name (see system_modules.h).
if(COMMAND project_add_module)
  project_add_module(NAME DSETUP KIND SHARED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_module_dsetup.cpp LIBS plat_kernel)
  project_add_module(NAME ADVAPI32 KIND SHARED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_module_advapi32.cpp LIBS plat_kernel)
  project_add_module(NAME NETAPI32 KIND SHARED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_module_netapi32.cpp LIBS plat_kernel)
  add_dependencies(plat_kernel_tests DSETUP ADVAPI32 NETAPI32)
  target_sources(plat_kernel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/system_modules_test.cpp)
endif()

# Global memory blocks (GlobalAlloc and its family), one heap for every module of the process.
target_sources(plat_kernel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/globalmem.cpp)
target_sources(plat_kernel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/globalmem_test.cpp)
# Date and time texts by locale.
target_sources(plat_kernel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/datefmt.cpp)
target_sources(plat_kernel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/datefmt_test.cpp)
