# The movie setting dialog: own audio, transition and fades, display setting, field order and
# the digital filter list with its filter dialogs.
target_sources(app_movie_edit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/movie_setting_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/movie_filter_list.cpp)
