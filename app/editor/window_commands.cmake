# The editor window's project commands (save, save as, open, new, build and write), added to
# the window's library that window.cmake creates.
target_sources(app_editor_window PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dvd_edit_commands.cpp)
