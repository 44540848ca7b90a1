# Files and folders: Windows paths, the drive table, CreateFile and friends, find-first/next,
# the C runtime's wide file calls, and MFC's CFile family with CArchive.
target_sources(plat_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drivetable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fileops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crtfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/afxfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atomicfile.cpp)
target_sources(plat_kernel_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tests/files_path_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/files_api_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/files_crt_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/files_afx_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/files_atomic_test.cpp)
