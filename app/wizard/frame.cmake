# app_wizard: the easy wizard's frame, page protocol and step panel, its start modes, theme
# application, project building and saving services, and the title and writing pages.
app_add_library(app_wizard
  ${CMAKE_CURRENT_LIST_DIR}/ez_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_base_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_save_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_flow_ctrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_title_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_writing.cpp
)
target_link_libraries(app_wizard PUBLIC app_workflow_writer app_workflow_project app_ui_views app_movie app_model app_frame app_dialogs app_ui app_base plat_afx plat_shell)

# The wizard's own bitmaps (page header bars, the title page's picture), drawn into the
# build's assets/ where the resource loader finds bitmaps/<id>.bmp.
app_draw_assets(FOR app_wizard TARGET app_wizard_bitmaps SCRIPT ${CMAKE_SOURCE_DIR}/assets/wizard/make_wizard_bitmaps.py
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/model/bitmap_canvas.py
  COMMENT "Drawing the wizard's bitmaps")

# The frame, its pages and services driven headless by posted input; PNGs for a person.
app_add_test(NAME app_wizard_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/services_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/writing_test.cpp
  LIBS app_wizard
  LABELS unit)
# The step panel and the frame's band take the main window's bitmaps; the help button opens
# the help pages the build puts beside the programs.
add_dependencies(app_wizard_tests frame_standin_burn app_main_assets app_main_help)
target_compile_definitions(app_wizard_tests PRIVATE
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets"
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>")

# A user's whole path through the movie mode: two ffmpeg movies added through the frame, a
# chosen template, the writing page writing an image through the real recording library on the
# emulated recorder; lsdvd and xorriso judge the image.
if(TARGET burnengine AND TARGET mmcdrive3 AND TARGET emurecorder AND TARGET vtsauthor)
  app_add_test(NAME app_wizard_e2e_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_e2e_test.cpp
    LIBS app_wizard recorder_session comserver_core ${CMAKE_DL_LIBS}
    LABELS e2e)
  add_dependencies(app_wizard_e2e_tests burnengine mmcdrive3 emurecorder vtsauthor mpegencoder app_main_assets)
  target_compile_definitions(app_wizard_e2e_tests PRIVATE
    EMURECORDER_PLUGIN="$<TARGET_FILE:emurecorder>"
    FRAME_STANDIN_LIBRARY=""
    APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
endif()
