# app_workflow_slide: the slide-show editor surface that the project editor and the easy
# wizard show while a slide show is edited. It uses the volume pop-up and the many-file dialog
# of the dialogs folder.
app_add_library(app_workflow_slide
  slide_edit_dlg.cpp
)
target_link_libraries(app_workflow_slide PUBLIC app_ui_views app_dialogs app_ui app_model app_base)

# The surface's bitmaps: drawn by a script into the build folder's assets/ beside the skin's.
set(APP_WORKFLOW_SLIDE_SCRIPT ${CMAKE_SOURCE_DIR}/assets/workflow/make_slide_edit_bitmaps.py)
app_draw_assets(FOR app_workflow_slide TARGET app_workflow_slide_assets SCRIPT ${APP_WORKFLOW_SLIDE_SCRIPT}
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/skin/make_skin_assets.py
  COMMENT "Drawing the slide-show editor's bitmaps")

# The surface in a small editor host, driven headless by posted input on slide shows made in
# the tests (generated pictures and music), with PNGs.
app_add_test(NAME app_workflow_slide_tests
  SOURCES
    tests/slide_edit_dlg_test.cpp
  LIBS app_workflow_slide comserver_core)
target_compile_definitions(app_workflow_slide_tests PRIVATE
  APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets"
  APP_WORKFLOW_SLIDE_SCRIPT="${APP_WORKFLOW_SLIDE_SCRIPT}"
  APP_WORKFLOW_PYTHON="${Python3_EXECUTABLE}"
  APP_WORKFLOW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
