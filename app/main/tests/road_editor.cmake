# The editor road: the program started as its own process on a virtual display and driven by
# clicks and keys from the start page through the editor (a movie with chapters, a slide show,
# a template), a save, a reopen and a write on the emulated recorder; lsdvd and xorriso read
# the disc.
if(TARGET burnengine AND TARGET mmcdrive3 AND TARGET emurecorder AND TARGET vtsauthor)
  app_add_test(NAME app_main_road_editor_tests
    SOURCES tests/road_editor_test.cpp
    LIBS app_main_program_driver recorder_session
    LABELS e2e)
  add_dependencies(app_main_road_editor_tests authorstudio burnengine mmcdrive3 emurecorder vtsauthor mpegencoder
    comserver app_main_assets)
  target_compile_definitions(app_main_road_editor_tests PRIVATE EMURECORDER_PLUGIN="$<TARGET_FILE:emurecorder>")
endif()
