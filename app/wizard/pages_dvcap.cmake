# The DV capture mode's settings dialog and its page: sources of the shared wizard library,
# with their own test program. The page drives the capture library's state machine.
target_sources(app_wizard PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ez_dvcap_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_dvcap_page.cpp
)
target_link_libraries(app_wizard PUBLIC app_capture)

# The settings dialog driven headless, also from the frame's settings button; the page with
# the simulated capture devices; PNGs for a person.
app_add_test(NAME app_wizard_dvcap_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dvcap_settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dvcap_page_test.cpp
  LIBS app_wizard
  LABELS unit)
add_dependencies(app_wizard_dvcap_tests frame_standin_burn app_main_assets)
target_compile_definitions(app_wizard_dvcap_tests PRIVATE
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets"
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>")

# A recording of the simulated tape deck through the page, written by the writing page through
# the real recording library on the emulated recorder; lsdvd and ffprobe judge the disc.
if(TARGET burnengine AND TARGET mmcdrive3 AND TARGET emurecorder AND TARGET vtsauthor)
  app_add_test(NAME app_wizard_dvcap_e2e_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/dvcap_e2e_test.cpp
    LIBS app_wizard recorder_session comserver_core ${CMAKE_DL_LIBS}
    LABELS e2e)
  add_dependencies(app_wizard_dvcap_e2e_tests burnengine mmcdrive3 emurecorder vtsauthor mpegencoder app_main_assets)
  target_compile_definitions(app_wizard_dvcap_e2e_tests PRIVATE
    EMURECORDER_PLUGIN="$<TARGET_FILE:emurecorder>"
    FRAME_STANDIN_LIBRARY=""
    APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
endif()
