# The program driver the road tests share: starts authorstudio on a virtual X display, reads
# the window map its presenter writes and sends real input with xdotool.
add_library(app_main_program_driver STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/program_driver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/x11_keys.cpp)
find_package(X11 REQUIRED)
target_include_directories(app_main_program_driver PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(app_main_program_driver PUBLIC plat_registry plat_kernel plat_base PRIVATE X11::X11)
target_compile_definitions(app_main_program_driver PUBLIC UNICODE _UNICODE
  APP_MAIN_PROGRAM="$<TARGET_FILE:authorstudio>")
