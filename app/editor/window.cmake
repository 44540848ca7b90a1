# app_editor_window: the editor window (frame, modes and panes, object editing, project
# commands) that hosts the panes, the strips, the slide-show editor and the movie editing mode.
# window_commands.cmake, read after this file, adds the project commands' sources.
app_add_library(app_editor_window
  dvd_edit_dlg.cpp
  dvd_edit_objects.cpp
  movie_mode.cpp
)
target_link_libraries(app_editor_window PUBLIC app_editor_strips app_editor_panes app_workflow_slide
  app_workflow_project app_workflow_writer app_workflow_preview app_movie_edit app_movie app_dialogs app_model
  app_ui app_frame)
app_draw_assets(FOR app_editor_window TARGET app_editor_window_bitmaps
  SCRIPT ${CMAKE_SOURCE_DIR}/assets/editor/make_window_bitmaps.py
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/editor/make_strip_bitmaps.py ${CMAKE_SOURCE_DIR}/assets/model/bitmap_canvas.py
  COMMENT "Drawing the editor window's mode buttons")

app_add_test(NAME app_editor_window_tests
  SOURCES
    tests/window_test.cpp
  LIBS app_editor_window)
target_compile_definitions(app_editor_window_tests PRIVATE APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
foreach(faces app_workflow_slide_assets app_workflow_preview_assets app_editor_strips_bitmaps)
  if(TARGET ${faces})
    add_dependencies(app_editor_window_tests ${faces})
  endif()
endforeach()
if(TARGET comserver)
  target_compile_definitions(app_editor_window_tests PRIVATE COMSERVER_PATH="$<TARGET_FILE:comserver>")
  add_dependencies(app_editor_window_tests comserver)
endif()
