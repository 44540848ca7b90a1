# app_workflow_preview: the preview player, the main window's preview pane. It plays the
# project through the display window and draws its remote and counters with its own bitmaps.
app_add_library(app_workflow_preview
  preview_dlg.cpp
)
target_link_libraries(app_workflow_preview PUBLIC app_ui_views app_ui app_model app_base)

# The player's bitmaps: drawn by a script into the build folder's assets/ beside the skin's.
app_draw_assets(FOR app_workflow_preview TARGET app_workflow_preview_assets SCRIPT ${CMAKE_SOURCE_DIR}/assets/workflow/make_preview_assets.py
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/skin/make_skin_assets.py
  COMMENT "Drawing the preview player's bitmaps")

# The player driven headless by posted clicks on a project made in the test, with PNGs.
app_add_test(NAME app_workflow_preview_tests
  SOURCES
    tests/preview_dlg_test.cpp
  LIBS app_workflow_preview comserver_core)
target_compile_definitions(app_workflow_preview_tests PRIVATE APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
