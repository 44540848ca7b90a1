# The movie editing mode's root window, the movie item panel and the edit dialog's picture area.
target_sources(app_movie_edit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/root_movie_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/movie_item_dlg.cpp ${CMAKE_CURRENT_LIST_DIR}/movie_picture_area.cpp)
