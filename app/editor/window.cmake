# app_editor_window: the editor window (frame, modes and panes, object editing, project
# commands) that hosts the panes, the strips, the slide-show editor and the movie editing mode.
# window_commands.cmake, read after this file, adds the project commands' sources.
app_add_library(app_editor_window
  dvd_edit_dlg.cpp
)
# Until the project commands' source lands, their handlers answer as if nothing was done.
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/dvd_edit_commands.cpp)
  target_sources(app_editor_window PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dvd_edit_commands_pending.cpp)
endif()
target_link_libraries(app_editor_window PUBLIC app_editor_strips app_editor_panes app_workflow_slide
  app_workflow_project app_workflow_writer app_workflow_preview app_movie_edit app_movie app_dialogs app_model
  app_ui app_frame)
