# The movie setting dialog: own audio, transition and fades, display setting, field order and
# the digital filter list with its filter dialogs.
target_sources(app_movie_edit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/movie_setting_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/movie_filter_list.cpp)

# The panel's own faces (field-order switch, display-setting group, filter-list buttons): drawn
# by a script into the build folder's assets/ beside the skin's.
app_draw_assets(FOR app_movie_edit TARGET app_movie_setting_bitmaps
  SCRIPT ${CMAKE_SOURCE_DIR}/assets/movie/make_setting_bitmaps.py
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/skin/make_skin_assets.py
  COMMENT "Drawing the movie setting dialog's bitmaps")

# Its tests, on the shared fixture of the mode's tests.
app_add_test(NAME app_movie_edit_setting_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/movie_edit_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/setting_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/setting_filter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/setting_edit_dialog_test.cpp
  LIBS app_movie_edit)
target_compile_definitions(app_movie_edit_setting_tests PRIVATE APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
if(TARGET comserver)
  target_compile_definitions(app_movie_edit_setting_tests PRIVATE COMSERVER_PATH="$<TARGET_FILE:comserver>")
  add_dependencies(app_movie_edit_setting_tests comserver)
endif()
