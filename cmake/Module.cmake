# Module helpers: every program, shared library and plug-in of the suite carries a module
# descriptor (platform/kernel/module_descriptor.h) that describes its ordinal table, its
# resources and its version.
#
# project_add_module(NAME <name> KIND SHARED|PLUGIN|PROGRAM SOURCES <files...>
#                    [LIBS <libs...>] [RESOURCES <file.cpp>] [SUFFIX <.ext>])
#   SHARED  -> lib<name>.so  (the "<name>.dll" of the Windows world)
#   PLUGIN  -> <name>.drv    (no "lib" prefix; SUFFIX picks another extension)
#   PROGRAM -> <name>
#   RESOURCES is the source file that holds the module's resource table
#   (platform/resources/resource_table.h).
#
# project_module_descriptor(<target> KIND SHARED|PLUGIN|PROGRAM [RESOURCES <file.cpp>])
#   Gives an existing target (a test program, say) its descriptor.
function(project_module_descriptor target)
  cmake_parse_arguments(M "" "KIND" "RESOURCES" ${ARGN})
  target_sources(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/kernel/module_descriptor.cpp ${M_RESOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    DVDSUITE_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
  if(M_KIND STREQUAL "PROGRAM")
    # Exports the descriptor function (and nothing else) from the executable, so the
    # program's own resources are found through GetModuleHandle(NULL).
    target_link_options(${target} PRIVATE
      "LINKER:--export-dynamic-symbol=DvdSuiteModuleDescriptor")
  endif()
endfunction()

function(project_add_module)
  cmake_parse_arguments(M "" "NAME;KIND;SUFFIX" "SOURCES;LIBS;RESOURCES" ${ARGN})
  if(M_KIND STREQUAL "PROGRAM")
    add_executable(${M_NAME} ${M_SOURCES})
  elseif(M_KIND STREQUAL "SHARED")
    add_library(${M_NAME} SHARED ${M_SOURCES})
  elseif(M_KIND STREQUAL "PLUGIN")
    add_library(${M_NAME} MODULE ${M_SOURCES})
    if(NOT M_SUFFIX)
      set(M_SUFFIX ".drv")
    endif()
    set_target_properties(${M_NAME} PROPERTIES PREFIX "" SUFFIX "${M_SUFFIX}")
    # Code a plug-in takes from static libraries stays its own: exported, it would stand in
    # for the same library code in the program and its libraries, which would then call
    # into the plug-in after it is unloaded.
    target_link_options(${M_NAME} PRIVATE "LINKER:--exclude-libs,ALL")
  else()
    message(FATAL_ERROR "project_add_module(${M_NAME}): KIND must be SHARED, PLUGIN or PROGRAM")
  endif()
  if(M_LIBS)
    target_link_libraries(${M_NAME} PRIVATE ${M_LIBS})
  endif()
  project_module_descriptor(${M_NAME} KIND ${M_KIND} RESOURCES ${M_RESOURCES})
endfunction()
