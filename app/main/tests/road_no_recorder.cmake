# The road of a machine with no recorder: the program started as its own process on a virtual
# display writes a disc image through the movie wizard and through the editor's writing page.
# lsdvd judges the image.
if(TARGET burnengine AND TARGET mmcdrive3 AND TARGET emurecorder AND TARGET vtsauthor)
  app_add_test(NAME app_main_road_no_recorder_tests
    SOURCES tests/road_no_recorder_test.cpp
    LIBS app_main_program_driver recorder_session
    LABELS e2e)
  add_dependencies(app_main_road_no_recorder_tests authorstudio burnengine mmcdrive3 emurecorder vtsauthor
    mpegencoder comserver app_main_assets)
  target_compile_definitions(app_main_road_no_recorder_tests PRIVATE EMURECORDER_PLUGIN="$<TARGET_FILE:emurecorder>")
endif()
