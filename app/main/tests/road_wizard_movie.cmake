# Road: the movie wizard from the start page to a written disc image, the program driven as
# its own process on a virtual display (see driver.cmake). lsdvd, xorriso and libdvdnav judge
# the disc.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ROAD_DVDNAV IMPORTED_TARGET dvdnav)
endif()
if(TARGET burnengine AND TARGET mmcdrive3 AND TARGET emurecorder AND TARGET vtsauthor AND ROAD_DVDNAV_FOUND)
  project_add_test(NAME app_main_road_wizard_movie_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/road_wizard_movie_test.cpp
    LIBS app_main_program_driver recorder_session PkgConfig::ROAD_DVDNAV
    LABELS e2e)
  add_dependencies(app_main_road_wizard_movie_tests authorstudio burnengine mmcdrive3 emurecorder vtsauthor
    mpegencoder comserver app_main_assets)
  target_compile_definitions(app_main_road_wizard_movie_tests PRIVATE
    EMURECORDER_PLUGIN="$<TARGET_FILE:emurecorder>")
endif()
