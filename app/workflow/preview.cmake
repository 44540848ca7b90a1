# app_workflow_preview: the preview player, the main window's preview pane. It plays the
# project through the display window and draws its remote and counters with its own bitmaps.
app_add_library(app_workflow_preview
  preview_dlg.cpp
)
target_link_libraries(app_workflow_preview PUBLIC app_ui_views app_ui app_model app_base)

# The player's bitmaps: drawn by a script into the build folder's assets/ beside the skin's.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(APP_WORKFLOW_PREVIEW_SCRIPT ${CMAKE_SOURCE_DIR}/assets/workflow/make_preview_assets.py)
set(APP_WORKFLOW_PREVIEW_STAMP ${CMAKE_BINARY_DIR}/assets/workflow_preview.stamp)
add_custom_command(OUTPUT ${APP_WORKFLOW_PREVIEW_STAMP}
  COMMAND Python3::Interpreter ${APP_WORKFLOW_PREVIEW_SCRIPT} --out ${CMAKE_BINARY_DIR}/assets
  COMMAND ${CMAKE_COMMAND} -E touch ${APP_WORKFLOW_PREVIEW_STAMP}
  DEPENDS ${APP_WORKFLOW_PREVIEW_SCRIPT} ${CMAKE_SOURCE_DIR}/assets/skin/make_skin_assets.py
  COMMENT "Drawing the preview player's bitmaps")
add_custom_target(app_workflow_preview_assets ALL DEPENDS ${APP_WORKFLOW_PREVIEW_STAMP})
add_dependencies(app_workflow_preview app_workflow_preview_assets)

# The player driven headless by posted clicks on a project made in the test, with PNGs.
app_add_test(NAME app_workflow_preview_tests
  SOURCES
    tests/preview_dlg_test.cpp
  LIBS app_workflow_preview comserver_core)
target_compile_definitions(app_workflow_preview_tests PRIVATE APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
