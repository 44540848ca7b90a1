# The wizard's template pages (their read-only display window is in app/ui), and the movie page:
# sources of the shared wizard library, with their own test program.
target_sources(app_wizard PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ez_sel_theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_movie_page.cpp
)
# The movie page's drag list.
target_link_libraries(app_wizard PUBLIC app_ui_lists)
# The preview panel's buttons wear the program's player faces, drawn with the editor strips'.
add_dependencies(app_wizard app_editor_strips_bitmaps)

# The display window and the template pages driven headless on the generated template pack;
# PNGs for a person.
app_add_test(NAME app_wizard_movie_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/movie_theme_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/movie_page_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/movie_preview_test.cpp
  LIBS app_wizard recorder_session comserver_core
  LABELS unit)
add_dependencies(app_wizard_movie_tests frame_standin_burn app_main_assets)
target_compile_definitions(app_wizard_movie_tests PRIVATE
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets"
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>")
