# LZ file functions: reading files in the compress tool's "SZDD" format. The tool test checks
# the expansion against msexpand on files that mscompress made.
target_sources(plat_kernel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lzexpand.cpp)
project_add_test(NAME plat_kernel_tool_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/lz_tool_test.cpp
  LIBS plat_kernel LABELS tool)
