# The editor window's project commands (save, save as, open, new, build and write), added to
# the window's library that window.cmake creates, and their tests: the commands driven through
# the real dialogs on the recording-library stand-in, and a user's whole path from composing a
# disc in the editor to the emulated recorder.
target_sources(app_editor_window PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dvd_edit_commands.cpp)

app_add_test(NAME app_editor_window_commands_tests
  SOURCES tests/window_commands_test.cpp
  LIBS app_editor_window)
add_dependencies(app_editor_window_commands_tests frame_standin_burn)
target_compile_definitions(app_editor_window_commands_tests PRIVATE
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>"
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")

if(TARGET burnengine AND TARGET mmcdrive3 AND TARGET emurecorder AND TARGET vtsauthor)
  app_add_test(NAME app_editor_window_commands_e2e_tests
    SOURCES tests/window_commands_e2e_test.cpp
    LIBS app_editor_window recorder_session comserver_core ${CMAKE_DL_LIBS}
    LABELS e2e)
  add_dependencies(app_editor_window_commands_e2e_tests burnengine mmcdrive3 emurecorder vtsauthor mpegencoder)
  target_compile_definitions(app_editor_window_commands_e2e_tests PRIVATE
    EMURECORDER_PLUGIN="$<TARGET_FILE:emurecorder>"
    FRAME_STANDIN_LIBRARY=""
    APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
endif()
