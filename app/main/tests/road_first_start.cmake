# Road: the first start in each locale, from a settings root nothing has touched: the notices,
# the frame's title, a recording from the emulated DV deck and the movie setting dialog's
# digital filter list with a filter dialog; the program is driven as its own process on a
# virtual display (see driver.cmake). ffprobe reads the recording.
if(TARGET burnengine AND TARGET vtsauthor)
  app_add_test(NAME app_main_road_first_start_tests
    SOURCES tests/road_first_start_test.cpp
    LIBS app_main_program_driver recorder_session
    LABELS e2e)
  add_dependencies(app_main_road_first_start_tests authorstudio burnengine vtsauthor mpegencoder app_main_assets)
endif()
