# The picture page: a source of the shared wizard library, with its own test programs.
target_sources(app_wizard PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ez_picture_page.cpp
)

# The page through the frame, driven headless by posted clicks, drops and keys and by scripted
# file and folder dialogs; PNGs for a person.
app_add_test(NAME app_wizard_picture_page_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/picture_page_test.cpp
  LIBS app_wizard recorder_session comserver_core
  LABELS unit)
add_dependencies(app_wizard_picture_page_tests frame_standin_burn app_main_assets)
target_compile_definitions(app_wizard_picture_page_tests PRIVATE
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets"
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>")

# The page through the frame to menus, slide shows and the picture backup on JPEGs made by
# ImageMagick and dated by exiftool.
app_add_test(NAME app_wizard_picture_page_tool_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/picture_page_tool_test.cpp
  LIBS app_wizard recorder_session comserver_core
  LABELS tool)
add_dependencies(app_wizard_picture_page_tool_tests frame_standin_burn app_main_assets)
target_compile_definitions(app_wizard_picture_page_tool_tests PRIVATE
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets"
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>")
