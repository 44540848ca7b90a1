# Shared build helpers.
#
# project_add_test(NAME <target> SOURCES <files...> LIBS <libs...> [LABELS unit|tool|e2e])
#   One GoogleTest program per module. Its main() (testing/test_main.cpp) points the
#   settings root at a fresh temporary folder, so no test touches the real home folder.
#   Each test case is one ctest test, unless DVDSUITE_WHOLE_TEST_PROGRAMS is on: then each
#   program is one ctest test that runs all its cases in one process (scripts/test, both
#   suites: a process per case costs a start-up of the suite's libraries each, and under the
#   sanitizers their start-up and a leak check at exit besides).
#
#   Test programs are compiled for a short build rather than a fast run (see
#   DVDSUITE_FAST_TEST_BUILD below); the code they test keeps the build's own flags.
option(DVDSUITE_WHOLE_TEST_PROGRAMS "Register each test program as one test running all its cases" OFF)
option(DVDSUITE_FAST_TEST_BUILD
  "Compile test sources with DVDSUITE_TEST_FLAGS, one shared precompiled header and unity builds" ON)
set(DVDSUITE_TEST_FLAGS "-O0 -g1" CACHE STRING "Optimisation and debug flags of test sources")
set(DVDSUITE_TEST_UNITY_BATCH 0 CACHE STRING
  "Test sources per unity translation unit (0: all of a program's test sources in one)")

# A faster linker when the machine has one (scripts/deps/build.txt installs mold): linking
# about three hundred programs and libraries with full debug information is a large share of
# a clean build. The objects and flags are the same whichever linker joins them.
option(DVDSUITE_FAST_LINKER "Link with mold, or else lld, when present" ON)
if(DVDSUITE_FAST_LINKER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(DVDSUITE_MOLD mold)
  find_program(DVDSUITE_LLD ld.lld)
  if(DVDSUITE_MOLD)
    add_link_options(-fuse-ld=mold)
  elseif(DVDSUITE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Programs and libraries are linked with their debug sections compressed: that halves the
# build folder's linked files (most of their bytes are debug information), and a clean
# checkout's two builds (normal and sanitized) must fit on a machine with little disk left.
# gdb and the sanitizers' symbolizer read compressed sections.
option(DVDSUITE_COMPRESS_DEBUG "Compress the debug sections of linked programs and libraries" ON)
if(DVDSUITE_COMPRESS_DEBUG)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" DVDSUITE_LINKER_COMPRESSES_DEBUG)
  if(DVDSUITE_LINKER_COMPRESSES_DEBUG)
    add_link_options(-Wl,--compress-debug-sections=zlib)
  endif()
endif()

function(project_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY DVDSUITE_TEST_PROGRAMS ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_main GTest::gtest GTest::gmock)
  # Modules add sources to their test programs after this call (descriptors, area
  # fragments), so the test build settings are applied at the end of the top folder, after
  # every folder has been read (and after a deferred call that made the program, when one did).
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _project_finish_test [[${T_NAME}]])")
  get_property(scheduled GLOBAL PROPERTY DVDSUITE_FINISH_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY DVDSUITE_FINISH_SCHEDULED TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _project_finish_build)
  endif()
  if(DVDSUITE_WHOLE_TEST_PROGRAMS)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    # A whole program may run for many minutes; each of its cases still ends within its own
    # bound, and 25 minutes end a program that hangs (on a modal box nobody answers) long
    # before CI's own limit. Before ctest has timed a run (a clean checkout), programs of outside-tool and
    # end-to-end cases, the long ones, start first.
    set(cost 1)
    if(NOT T_LABELS STREQUAL "unit")
      set(cost 10)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 1500 COST ${cost})
    return()
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Test files compiled on their own rather than in their program's unity batch: each defines
# a helper of the same name as another test file of its program does.
set(DVDSUITE_UNITY_OWN_FILES
  app/model/tests/menu_page_test.cpp
  app/model/tests/music_tool_test.cpp
  app/model/tests/owner_test.cpp
  app/model/tests/project_damage_test.cpp
  app/model/tests/slide_test.cpp
  app/model/tests/title_test.cpp
  app/movie/media/tests/exif_test.cpp
  app/movie/tests/grabcb_test.cpp
  app/movie/tests/menu_encoder_tool_test.cpp
  app/movie/tests/objtimelines_test.cpp
  app/movie/tests/title_encoder_tool_test.cpp
  app/movie/tests/utils_test.cpp
  burnengine/image/track/tests/udf_test.cpp
  burnengine/tests/bad_disc_e2e_test.cpp
  burnengine/tests/vcd_e2e_test.cpp
  burnengine/tests/write_test.cpp
  cddb/tests/options_test.cpp
  drivers/core/tests/scsicmd_test.cpp
  drivers/legacy/tests/t1_test.cpp
  drivers/legacy/tests/v2_test.cpp
  drivers/mmc/tests/family_test.cpp
  drivers/mmc/tests/packet_test.cpp
  drivers/mmc/tests/probes_test.cpp
  drivers/mmc/tests/queries_test.cpp
  drivers/mmc/tests/readback_e2e_test.cpp
  drivers/mmc/tests/recover_test.cpp
  drivers/mmc/tests/tracklen_test.cpp
  drivers/mmc/tests/vendor_test.cpp
  drivers/rom/tests/reading_test.cpp
  platform/media/tests/capture_test.cpp
  platform/media/tests/graph_test.cpp
  platform/media/tests/mediadet_test.cpp
  platform/media/tests/timeline_test.cpp
  platform/registry/tests/profile_test.cpp
  setup/tests/setupcontrol_test.cpp
  vtsauthor/tests/menu_test.cpp
  vtsauthor/tests/mux_tool_test.cpp
  vtsauthor/tests/nav_pack_test.cpp
)

option(DVDSUITE_LIBRARY_PCH
  "Compile the C++ sources of each larger library, plug-in and program through a precompiled header of the standard headers" ON)
set(DVDSUITE_LIBRARY_PCH_MIN_SOURCES 4 CACHE STRING
  "C++ sources a target that cannot share a precompiled header needs before it gets its own")
# The standard headers that most of the suite's sources take: parsing them was over half of a
# typical source's compile time. Only standard headers go in, so a source sees no declaration
# of the suite that it does not include itself, and no macro it could depend on the order of.
set(DVDSUITE_LIBRARY_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <cwchar>
  <deque> <functional> <map> <memory> <mutex> <new> <optional> <set> <string> <string_view>
  <thread> <unordered_map> <vector>)

option(DVDSUITE_LIBRARY_UNITY
  "Compile the C++ sources of libraries, plug-ins and programs in unity batches that scripts/unity-groups proves safe" ON)
set(DVDSUITE_LIBRARY_UNITY_BATCH 12 CACHE STRING "Sources per unity batch of a library at the most")

# _project_own_sources(<target> <out-count> <out-plain> <out-own>): a target's C++ sources,
#   split into those that take the target's flags alone and those with options of their own
#   (an instruction-set switch), which compile on their own without the precompiled header.
function(_project_own_sources t out_count out_plain out_own)
  get_target_property(dir ${t} SOURCE_DIR)
  get_target_property(sources ${t} SOURCES)
  set(plain)
  set(own)
  foreach(src ${sources})
    if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
    get_source_file_property(opts ${path} DIRECTORY ${dir} COMPILE_OPTIONS)
    if(opts)
      list(APPEND own ${path})
    else()
      list(APPEND plain ${path})
    endif()
  endforeach()
  list(LENGTH plain count)
  set(${out_count} ${count} PARENT_SCOPE)
  set(${out_plain} ${plain} PARENT_SCOPE)
  set(${out_own} ${own} PARENT_SCOPE)
endfunction()

# _project_imported_flags(<target> <out>): sets <out> to TRUE when the target takes compile
#   options or definitions from an imported library (a pkg-config package's -pthread or
#   -D_REENTRANT), directly or through the libraries it links, which could change what the
#   standard headers declare.
function(_project_imported_flags t out)
  set(seen)
  set(queue ${t})
  set(found FALSE)
  while(queue AND NOT found)
    list(POP_FRONT queue cur)
    if(cur IN_LIST seen)
      continue()
    endif()
    if(NOT TARGET ${cur})
      # An imported target seen only in the folder that found it (a pkg-config package):
      # its flags cannot be read from here, so they are taken to matter.
      if(cur MATCHES "::")
        set(found TRUE)
      endif()
      continue()
    endif()
    list(APPEND seen ${cur})
    get_target_property(imported ${cur} IMPORTED)
    if(imported)
      get_target_property(opts ${cur} INTERFACE_COMPILE_OPTIONS)
      get_target_property(defs ${cur} INTERFACE_COMPILE_DEFINITIONS)
      if(opts OR defs)
        set(found TRUE)
      endif()
    endif()
    get_target_property(links ${cur} INTERFACE_LINK_LIBRARIES)
    if(cur STREQUAL t)
      get_target_property(own_links ${cur} LINK_LIBRARIES)
      if(own_links)
        list(APPEND links ${own_links})
      endif()
    endif()
    foreach(l ${links})
      if(l AND NOT l MATCHES "^\\$<" AND NOT l MATCHES "NOTFOUND$")
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# _project_library_pch(<target>): gives a target a precompiled header of the standard headers.
#   Libraries and plug-ins whose flags could not change what those headers declare (the same
#   position-independence, visibility and options of their own, nothing taken from an imported
#   package) share one header per such set of flags, built once by a holder target with those
#   flags; the definitions of the suite's own (UNICODE, export and path macros) do not reach
#   the standard headers, so the compiler takes the shared header for each of them (it checks,
#   and reads the headers as text in the rare case it cannot). Any other target with at least
#   DVDSUITE_LIBRARY_PCH_MIN_SOURCES sources gets its own header, built with its own flags.
function(_project_library_pch t)
  _project_own_sources(${t} count plain own)
  if(count EQUAL 0)
    return()
  endif()
  get_target_property(type ${t} TYPE)
  get_target_property(pic ${t} POSITION_INDEPENDENT_CODE)
  get_target_property(opts ${t} COMPILE_OPTIONS)
  get_target_property(vis ${t} CXX_VISIBILITY_PRESET)
  get_target_property(inl ${t} VISIBILITY_INLINES_HIDDEN)
  _project_imported_flags(${t} imported_flags)
  set(headers)
  foreach(h ${DVDSUITE_LIBRARY_PCH_HEADERS})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  if(NOT type STREQUAL "EXECUTABLE" AND NOT imported_flags)
    string(MD5 key "${pic}|${opts}|${vis}|${inl}")
    string(SUBSTRING ${key} 0 8 key)
    set(holder library_pch_${key})
    if(NOT TARGET ${holder})
      set(holder_source ${CMAKE_BINARY_DIR}/library_pch/${holder}.cpp)
      if(NOT EXISTS ${holder_source})
        file(WRITE ${holder_source} "// Holds a precompiled header that libraries of the same flags share.\n")
      endif()
      add_library(${holder} OBJECT ${holder_source})
      set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE "${pic}")
      if(opts)
        target_compile_options(${holder} PRIVATE ${opts})
      endif()
      if(vis)
        set_target_properties(${holder} PROPERTIES CXX_VISIBILITY_PRESET ${vis})
      endif()
      if(inl)
        set_target_properties(${holder} PROPERTIES VISIBILITY_INLINES_HIDDEN ${inl})
      endif()
      target_precompile_headers(${holder} PRIVATE ${headers})
    endif()
    target_precompile_headers(${t} REUSE_FROM ${holder})
  elseif(count LESS DVDSUITE_LIBRARY_PCH_MIN_SOURCES)
    return()
  else()
    target_precompile_headers(${t} PRIVATE ${headers})
  endif()
  get_target_property(dir ${t} SOURCE_DIR)
  foreach(src ${own})
    set_source_files_properties(${src} DIRECTORY ${dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()

# _project_library_unity(<targets...>): compiles each target's sources in the batches that
#   scripts/unity-groups gives (sources that could see each other's names never share one;
#   batch 0 compiles on its own). Sources with options of their own stay on their own.
function(_project_library_unity)
  set(list_text "")
  foreach(t ${ARGN})
    _project_own_sources(${t} count plain own)
    if(count LESS 2)
      continue()
    endif()
    foreach(src ${plain})
      string(APPEND list_text "${t} ${src}\n")
    endforeach()
  endforeach()
  set(list_file ${CMAKE_BINARY_DIR}/unity-groups/sources.txt)
  set(groups_file ${CMAKE_BINARY_DIR}/unity-groups/groups.txt)
  file(WRITE ${list_file} "${list_text}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/unity-groups --root ${CMAKE_SOURCE_DIR}
            --max ${DVDSUITE_LIBRARY_UNITY_BATCH} --list ${list_file} --out ${groups_file}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/unity-groups failed (${rc})")
  endif()
  file(STRINGS ${groups_file} rows)
  set(done)
  foreach(row ${rows})
    string(REGEX MATCH "^([^ ]+) ([0-9]+) (.+)$" m "${row}")
    set(t ${CMAKE_MATCH_1})
    set(batch ${CMAKE_MATCH_2})
    set(src ${CMAKE_MATCH_3})
    get_target_property(dir ${t} SOURCE_DIR)
    if(NOT t IN_LIST done)
      list(APPEND done ${t})
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # In a batch each source is an included file, where GCC warns about every class with
        # a member of a type from an unnamed namespace (as if it were in a shared header).
        target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
      endif()
      _project_own_sources(${t} count plain own)
      foreach(o ${own})
        set_source_files_properties(${o} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endforeach()
    endif()
    if(batch EQUAL 0)
      set_source_files_properties(${src} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      set_source_files_properties(${src} DIRECTORY ${dir} PROPERTIES UNITY_GROUP "batch${batch}")
    endif()
  endforeach()
endfunction()

# _project_finish_build(): runs at the end of the top folder. Benchmarks are left out of the
#   default build when DVDSUITE_BENCH is off (the sanitized suite), wherever they are declared.
#   With DVDSUITE_LIBRARY_PCH, the larger libraries, plug-ins and programs get their
#   precompiled header, and with DVDSUITE_LIBRARY_UNITY their sources compile in safe unity
#   batches (test programs have their own of both, see _project_finish_test). Both change how
#   the sources are read, not their flags: each file's code means what it means on its own.
function(_project_finish_build)
  if(DVDSUITE_LIBRARY_PCH OR DVDSUITE_LIBRARY_UNITY)
    _project_all_targets(all_targets ${CMAKE_SOURCE_DIR})
    get_property(tests GLOBAL PROPERTY DVDSUITE_TEST_PROGRAMS)
    set(own_targets)
    foreach(t ${all_targets})
      get_target_property(type ${t} TYPE)
      get_target_property(imported ${t} IMPORTED)
      if(NOT imported AND NOT t IN_LIST tests AND NOT t STREQUAL "test_pch"
         AND type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        list(APPEND own_targets ${t})
      endif()
    endforeach()
    if(DVDSUITE_LIBRARY_PCH)
      foreach(t ${own_targets})
        _project_library_pch(${t})
      endforeach()
    endif()
    if(DVDSUITE_LIBRARY_UNITY)
      find_package(Python3 REQUIRED COMPONENTS Interpreter)
      _project_library_unity(${own_targets})
    endif()
  endif()
  if(DEFINED DVDSUITE_BENCH AND NOT DVDSUITE_BENCH)
    _project_all_targets(all_targets ${CMAKE_SOURCE_DIR})
    foreach(t ${all_targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE" AND t MATCHES "_bench$")
        set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
    endforeach()
  endif()
endfunction()

# _project_finish_test(<target>): runs at the end of the top folder for each test program.
#   With DVDSUITE_FAST_TEST_BUILD, the program compiles its test sources (those under a tests/
#   folder) with DVDSUITE_TEST_FLAGS, through one precompiled header of GoogleTest and the
#   standard headers that the test programs share, in unity batches: one translation unit
#   reads the headers once for all the program's test files, which cut a program's compile
#   time several times over. A library source that a test program compiles itself (a module
#   descriptor, a resource table, a driver's profile) keeps the build's own flags and is
#   compiled on its own, as in the library.
#   A test file whose helpers clash with another file's in the batch (the compiler reports a
#   redefinition in Unity/unity_*.cxx) either gets distinct names or joins
#   DVDSUITE_UNITY_OWN_FILES.
function(_project_finish_test t)
  if(NOT DVDSUITE_FAST_TEST_BUILD)
    return()
  endif()
  separate_arguments(test_flags UNIX_COMMAND "${DVDSUITE_TEST_FLAGS}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a unity batch each test file is an included file, where GCC warns about every test
    # fixture in an unnamed namespace (as if it were in a header shared between files).
    list(APPEND test_flags -Wno-subobject-linkage)
  endif()
  # The build's own optimisation, debug and sanitizer flags, given back to library sources
  # (DVDSUITE_TEST_FLAGS may narrow the sanitizers for test sources alone).
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(config_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_${config}}")
  separate_arguments(base_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  set(own_flags "")
  foreach(flag ${base_flags})
    if(flag MATCHES "^-f(no-)?sanitize")
      list(APPEND own_flags ${flag})
    endif()
  endforeach()
  foreach(flag ${config_flags})
    if(flag MATCHES "^-(O|g)")
      list(APPEND own_flags ${flag})
    endif()
  endforeach()

  if(NOT TARGET test_pch)
    # The shared precompiled header, built with the test programs' exact flags: test
    # programs are position-independent executables (-fPIE) and take GoogleTest's
    # definitions.
    set(pch_source ${CMAKE_BINARY_DIR}/test_pch/test_pch.cpp)
    if(NOT EXISTS ${pch_source})
      file(WRITE ${pch_source} "// Holds the test programs' shared precompiled header.\n")
    endif()
    add_library(test_pch OBJECT ${pch_source})
    set_target_properties(test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(test_pch PRIVATE -fPIE ${test_flags})
    target_link_libraries(test_pch PRIVATE GTest::gtest GTest::gmock)
    # GoogleTest and the heavier standard headers most test files take besides. More is not
    # better: each use maps the whole header, and <regex> in it slowed every file down.
    target_precompile_headers(test_pch PRIVATE
      <gtest/gtest.h> <chrono> <cstdlib> <cstring> <filesystem> <fstream> <thread>)
  endif()

  get_target_property(dir ${t} SOURCE_DIR)
  get_target_property(sources ${t} SOURCES)
  target_compile_options(${t} PRIVATE ${test_flags})
  target_precompile_headers(${t} REUSE_FROM test_pch)
  set_target_properties(${t} PROPERTIES UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${DVDSUITE_TEST_UNITY_BATCH})
  foreach(src ${sources})
    if(src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    if(NOT rel MATCHES "(^|/)tests/")
      set_source_files_properties(${path} DIRECTORY ${dir} PROPERTIES
        COMPILE_OPTIONS "${own_flags}"
        SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
    elseif(rel IN_LIST DVDSUITE_UNITY_OWN_FILES)
      set_source_files_properties(${path} DIRECTORY ${dir} PROPERTIES
        SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# _project_all_targets(<out> <dir>): every target declared in <dir> and the folders below it.
function(_project_all_targets out dir)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _project_all_targets(below ${sub})
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# project_platform_library(<name> <sources...>)
#   A platform layer library. These are shared objects: the process must hold exactly one
#   copy of the handle table, last-error slot, module list and settings, whichever
#   deliverable calls them.
function(project_platform_library name)
  add_library(${name} SHARED ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
include(Module)
