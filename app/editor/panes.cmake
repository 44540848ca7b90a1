# app_editor_panes: the editor's side panes (project, explorer, templates, DVD-Video settings,
# secret title with its key-sequence panel) and the information window. The many-file dialog
# they use is in app/dialogs.
app_add_library(app_editor_panes
  infomation_dlg.cpp
  command_dlg.cpp
  main_project_dlg.cpp
  main_video_stg_dlg.cpp
  main_template_dialog.cpp
  main_dummy_dialog.cpp
  main_explorer_dialog.cpp
)
target_link_libraries(app_editor_panes PUBLIC app_workflow_project app_ui_trees app_ui_views app_ui_lists app_frame app_dialogs app_model app_ui)

app_add_test(NAME app_editor_panes_tests
  SOURCES
    tests/infomation_dlg_test.cpp
    tests/command_dlg_test.cpp
    tests/settings_panes_test.cpp
    tests/template_pane_test.cpp
    tests/dummy_pane_test.cpp
    tests/explorer_pane_test.cpp
    tests/pane_host_test.cpp
  LIBS app_editor_panes)
target_compile_definitions(app_editor_panes_tests PRIVATE APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
if(TARGET comserver)
  target_compile_definitions(app_editor_panes_tests PRIVATE COMSERVER_PATH="$<TARGET_FILE:comserver>")
  add_dependencies(app_editor_panes_tests comserver)
endif()
