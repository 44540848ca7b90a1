# The movie edit dialog: playback, stepping, the slider and time code, trim and chapter editing.
target_sources(app_movie_edit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/movie_edit_dlg.cpp)
