# The failures road: the program started as its own process on a virtual display meets no
# recorder, a recorder's write error, a work folder without room, a file that is no movie and
# a damaged project; each is said, the program goes on and no earlier file is lost.
if(TARGET burnengine AND TARGET mmcdrive3 AND TARGET emurecorder AND TARGET vtsauthor)
  app_add_test(NAME app_main_road_failures_tests
    SOURCES tests/road_failures_test.cpp
    LIBS app_main_program_driver recorder_session
    LABELS e2e)
  add_dependencies(app_main_road_failures_tests authorstudio burnengine mmcdrive3 emurecorder vtsauthor mpegencoder
    comserver app_main_assets)
  target_compile_definitions(app_main_road_failures_tests PRIVATE EMURECORDER_PLUGIN="$<TARGET_FILE:emurecorder>")
endif()
