# app_editor_panes: the editor's side panes (project, explorer, templates, DVD-Video settings,
# secret title with its key-sequence panel), the information window and the many-file dialog.
app_add_library(app_editor_panes
  file_dialog_ex.cpp
  infomation_dlg.cpp
)
target_link_libraries(app_editor_panes PUBLIC app_ui_views app_ui_lists app_frame app_dialogs app_model app_ui)

app_add_test(NAME app_editor_panes_tests
  SOURCES
    tests/file_dialog_ex_test.cpp
  LIBS app_editor_panes)
target_compile_definitions(app_editor_panes_tests PRIVATE APP_UI_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
