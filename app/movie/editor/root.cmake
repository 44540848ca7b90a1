# The movie editing mode's root window, the movie item panel and the edit dialog's picture area.
target_sources(app_movie_edit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/root_movie_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/movie_item_dlg.cpp ${CMAKE_CURRENT_LIST_DIR}/movie_picture_area.cpp)

# Their tests, on the shared fixture of the mode's tests.
app_add_test(NAME app_movie_edit_root_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/movie_edit_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/root_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/root_item_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/picture_area_test.cpp
  LIBS app_movie_edit)
target_compile_definitions(app_movie_edit_root_tests PRIVATE APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
if(TARGET comserver)
  target_compile_definitions(app_movie_edit_root_tests PRIVATE COMSERVER_PATH="$<TARGET_FILE:comserver>")
  add_dependencies(app_movie_edit_root_tests comserver)
endif()

# The mode window's button faces.
app_draw_assets(FOR app_movie_edit TARGET app_movie_edit_root_bitmaps
  SCRIPT ${CMAKE_SOURCE_DIR}/assets/movie/make_mode_bitmaps.py
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/model/bitmap_canvas.py
  COMMENT "Drawing the movie editing mode window's button faces")
