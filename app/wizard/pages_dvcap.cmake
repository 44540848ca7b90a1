# The DV capture mode's settings dialog (and, later, its page): sources of the shared wizard
# library, with their own test program.
target_sources(app_wizard PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ez_dvcap_settings.cpp
)

# The settings dialog driven headless, also from the frame's settings button; a PNG for a
# person.
app_add_test(NAME app_wizard_dvcap_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dvcap_settings_test.cpp
  LIBS app_wizard
  LABELS unit)
add_dependencies(app_wizard_dvcap_tests frame_standin_burn app_main_assets)
target_compile_definitions(app_wizard_dvcap_tests PRIVATE
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets"
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>")
