# app_workflow_project: the project open and save dialogs and the folder settings.
app_add_library(app_workflow_project
  project_dlg_frame.cpp
  project_save_dlg.cpp
  project_open_dlg.cpp
  setting_modal_dlg.cpp
)
target_link_libraries(app_workflow_project PUBLIC app_ui_trees app_ui_views app_frame app_dialogs app_ui app_base)

app_add_test(NAME app_workflow_project_tests
  SOURCES
    tests/project_open_test.cpp
    tests/project_save_test.cpp
    tests/setting_modal_test.cpp
  LIBS app_workflow_project)
add_dependencies(app_workflow_project_tests frame_standin_burn)
target_compile_definitions(app_workflow_project_tests PRIVATE
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>"
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
