# Threads, synchronisation and inter-process communication.
target_sources(plat_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_named.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgqueue.cpp)
find_package(Threads REQUIRED)
target_link_libraries(plat_kernel PRIVATE Threads::Threads rt)

target_sources(plat_kernel_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tests/sync_test.cpp)
target_sources(plat_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/iocp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_mfc.cpp)

# Helper program for the two-process tests; it sits beside the test program.
add_executable(sync_helper ${CMAKE_CURRENT_LIST_DIR}/tests/sync_helper.cpp)
target_link_libraries(sync_helper PRIVATE plat_kernel)
add_dependencies(plat_kernel_tests sync_helper)
target_sources(plat_kernel_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tests/sync_pipe_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/sync_ipc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/sync_process_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/sync_mfc_test.cpp)
