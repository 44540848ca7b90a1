# app_workflow_writer: the writer dialog (build and write one project) and the main window's
# start-writing page that hosts it.
app_add_library(app_workflow_writer
  dvd_writer_dialog.cpp
  start_writing_dlg.cpp
)
target_link_libraries(app_workflow_writer PUBLIC app_movie app_model app_frame app_dialogs app_ui app_base
  vtsauthor plat_afx plat_shell)
# The project save dialog asks where a project that has no place yet is saved.
if(TARGET app_workflow_project)
  target_link_libraries(app_workflow_writer PUBLIC app_workflow_project)
  target_compile_definitions(app_workflow_writer PRIVATE DVDSUITE_HAVE_PROJECT_SAVE_DLG)
endif()

# The dialog and the page driven headless on the recording-library stand-in, with PNGs.
app_add_test(NAME app_workflow_writer_tests
  SOURCES
    tests/writer_dialog_test.cpp
    tests/writer_start_page_test.cpp
  LIBS app_workflow_writer)
add_dependencies(app_workflow_writer_tests frame_standin_burn)
target_compile_definitions(app_workflow_writer_tests PRIVATE
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>"
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")

# A user's whole path: a project with a PAL movie under a root menu built by the start-writing
# page's Start into VIDEO_TS (vtsauthor) and written through the real recording library to
# the emulated recorder and to an image file, judged by lsdvd and udfinfo.
if(TARGET burnengine AND TARGET mmcdrive3 AND TARGET emurecorder AND TARGET vtsauthor)
  app_add_test(NAME app_workflow_writer_e2e_tests
    SOURCES tests/writer_e2e_test.cpp
    LIBS app_workflow_writer recorder_session comserver_core ${CMAKE_DL_LIBS}
    LABELS e2e)
  add_dependencies(app_workflow_writer_e2e_tests burnengine mmcdrive3 emurecorder vtsauthor mpegencoder)
  target_compile_definitions(app_workflow_writer_e2e_tests PRIVATE
    EMURECORDER_PLUGIN="$<TARGET_FILE:emurecorder>"
    FRAME_STANDIN_LIBRARY=""
    APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
endif()
