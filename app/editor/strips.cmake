# app_editor_strips: the menu editor's strips below its canvas (background music, menu page,
# chapter menu, music menu, music entry), the menu editor and the menu tree panes, the font
# pane and the opening-movie pane.
app_add_library(app_editor_strips
  edit_control_base_dlg.cpp
  menu_edit_ctrl_dlgs.cpp
  music_edit_ctrl_dlgs.cpp
  menu_edit_base_dlg.cpp
  menu_tree_dlg.cpp
  main_font_dialog.cpp
  main_opening_mov_dlg.cpp
)
app_draw_assets(FOR app_editor_strips TARGET app_editor_strips_bitmaps
  SCRIPT ${CMAKE_SOURCE_DIR}/assets/editor/make_strip_bitmaps.py
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/model/bitmap_canvas.py
  COMMENT "Drawing the editor strips' button faces")
target_link_libraries(app_editor_strips PUBLIC app_editor_panes app_ui_trees app_ui_views app_ui_lists app_movie app_dialogs app_model
  app_ui)

app_add_test(NAME app_editor_strips_tests
  SOURCES
    tests/strips_menu_test.cpp
    tests/strips_editor_test.cpp
    tests/strips_font_test.cpp
    tests/strips_opening_test.cpp
  LIBS app_editor_strips)
target_compile_definitions(app_editor_strips_tests PRIVATE APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
if(TARGET comserver)
  target_compile_definitions(app_editor_strips_tests PRIVATE COMSERVER_PATH="$<TARGET_FILE:comserver>")
  add_dependencies(app_editor_strips_tests comserver)
endif()
# The strips share faces the slide-show editor and the preview player draw.
foreach(faces app_workflow_slide_assets app_workflow_preview_assets)
  if(TARGET ${faces})
    add_dependencies(app_editor_strips_tests ${faces})
  endif()
endforeach()
