# The music and picture pages (picture page build and backup so far): sources of the shared wizard library,
# with their own test program.
target_sources(app_wizard PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ez_picture_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_rip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_cd_titles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_music_page.cpp
)
target_link_libraries(app_wizard PUBLIC app_pic_lists)

app_add_test(NAME app_wizard_picture_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/picture_build_test.cpp
  LIBS app_wizard recorder_session comserver_core
  LABELS unit)
add_dependencies(app_wizard_picture_tests frame_standin_burn app_main_assets)
target_compile_definitions(app_wizard_picture_tests PRIVATE
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets"
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>")

# Shooting dates written by exiftool into ImageMagick pictures, grouped by the date list.
app_add_test(NAME app_wizard_picture_tool_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/picture_dates_tool_test.cpp
  LIBS app_wizard recorder_session comserver_core
  LABELS tool)
add_dependencies(app_wizard_picture_tool_tests frame_standin_burn app_main_assets)
target_compile_definitions(app_wizard_picture_tool_tests PRIVATE
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets"
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>")

# The music page: its ripping names and figures, and the page driven headless on sox tones
# (PNGs for a person).
app_add_test(NAME app_wizard_music_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/music_rip_names_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/music_figures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/music_page_test.cpp
  LIBS app_wizard recorder_session
  LABELS unit)
add_dependencies(app_wizard_music_tests frame_standin_burn app_main_assets)
target_compile_definitions(app_wizard_music_tests PRIVATE
  APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets"
  FRAME_STANDIN_LIBRARY="$<TARGET_FILE:frame_standin_burn>")

# The music page's audio-CD side on the real recording library, the CDDB client and its local
# test server, and an emulated reader holding a disc of sox tones: disc ids against libdiscid,
# titles, device changes and ripping.
if(TARGET burnengine AND TARGET romdrive AND TARGET cddbclient AND TARGET emurecorder_core)
  app_add_test(NAME app_wizard_music_cd_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/wizard_test_support.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/music_cd_test.cpp
    LIBS app_wizard recorder_session emurecorder_core plat_scsi
    LABELS e2e)
  add_dependencies(app_wizard_music_cd_tests burnengine romdrive cddbclient WSOCK32 app_main_assets)
  target_compile_definitions(app_wizard_music_cd_tests PRIVATE
    CDDB_TEST_SERVER="${CMAKE_SOURCE_DIR}/cddb/tests/cddb_server.py"
    CDDB_LIBRARY="$<TARGET_FILE:cddbclient>"
    FRAME_STANDIN_LIBRARY=""
    APP_DIALOGS_ASSETS_OUT="${CMAKE_BINARY_DIR}/assets")
endif()
