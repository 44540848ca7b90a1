# Roads: the picture wizard (twelve pictures to a slide-show disc) and the music wizard (an
# audio CD in the emulated reader, ripped with titles from a local CDDB server, to a music
# disc), both written to images; the program is driven as its own process on a virtual
# display (see driver.cmake). lsdvd judges the discs.
if(TARGET burnengine AND TARGET mmcdrive3 AND TARGET romdrive AND TARGET emurecorder AND TARGET vtsauthor
   AND TARGET cddbclient)
  project_add_test(NAME app_main_road_picture_music_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/road_picture_music_test.cpp
    LIBS app_main_program_driver recorder_session
    LABELS e2e)
  add_dependencies(app_main_road_picture_music_tests authorstudio burnengine mmcdrive3 romdrive emurecorder vtsauthor
    mpegencoder comserver cddbclient WSOCK32 app_main_assets)
  target_compile_definitions(app_main_road_picture_music_tests PRIVATE
    EMURECORDER_PLUGIN="$<TARGET_FILE:emurecorder>"
    CDDB_TEST_SERVER="${CMAKE_SOURCE_DIR}/cddb/tests/cddb_server.py"
    CDDB_LIBRARY="$<TARGET_FILE:cddbclient>")
endif()
