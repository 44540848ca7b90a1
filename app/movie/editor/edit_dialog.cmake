# The movie edit dialog: playback, stepping, the slider and time code, trim and chapter editing.
target_sources(app_movie_edit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/movie_edit_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/movie_edit_trim.cpp)

# Its tests, on the shared fixture (tests/movie_edit_fixture.cpp, which the other parts' test
# programs compile in too).
app_add_test(NAME app_movie_edit_dialog_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/movie_edit_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/edit_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/edit_trim_test.cpp
  LIBS app_movie_edit)
target_compile_definitions(app_movie_edit_dialog_tests PRIVATE APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
if(TARGET comserver)
  target_compile_definitions(app_movie_edit_dialog_tests PRIVATE COMSERVER_PATH="$<TARGET_FILE:comserver>")
  add_dependencies(app_movie_edit_dialog_tests comserver)
endif()
app_draw_assets(FOR app_movie_edit TARGET app_movie_edit_dialog_bitmaps
  SCRIPT ${CMAKE_SOURCE_DIR}/assets/movie/make_movie_edit_bitmaps.py
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/model/bitmap_canvas.py ${CMAKE_SOURCE_DIR}/assets/editor/make_strip_bitmaps.py
  COMMENT "Drawing the movie edit dialog's button faces")

# The dialog's edits through the program's title encoder, judged by ffprobe.
app_add_test(NAME app_movie_edit_dialog_e2e_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/movie_edit_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/edit_encode_e2e_test.cpp
  LIBS app_movie_edit LABELS e2e)
target_compile_definitions(app_movie_edit_dialog_e2e_tests PRIVATE APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
if(TARGET comserver)
  target_compile_definitions(app_movie_edit_dialog_e2e_tests PRIVATE COMSERVER_PATH="$<TARGET_FILE:comserver>")
  add_dependencies(app_movie_edit_dialog_e2e_tests comserver)
endif()
