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
