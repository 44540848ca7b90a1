# Road: video capture from the emulated DV deck to a recorded file, made into a disc by the
# movie wizard and written to an image; the program is driven as its own process on a virtual
# display (see driver.cmake). ffprobe and lsdvd judge the recording and the disc.
if(TARGET burnengine AND TARGET mmcdrive3 AND TARGET emurecorder AND TARGET vtsauthor)
  project_add_test(NAME app_main_road_capture_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/road_capture_test.cpp
    LIBS app_main_program_driver recorder_session
    LABELS e2e)
  add_dependencies(app_main_road_capture_tests authorstudio burnengine mmcdrive3 emurecorder vtsauthor
    mpegencoder comserver app_main_assets)
  target_compile_definitions(app_main_road_capture_tests PRIVATE
    EMURECORDER_PLUGIN="$<TARGET_FILE:emurecorder>")
endif()
