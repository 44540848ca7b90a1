# Module helpers: every program, shared library and plug-in of the suite carries a module
# descriptor (platform/kernel/module_descriptor.h) that describes its ordinal table, its
# resources and its version.
#
# project_add_module(NAME <name> KIND SHARED|PLUGIN|PROGRAM SOURCES <files...>
#                    [LIBS <libs...>] [RESOURCES <file.cpp>] [SUFFIX <.ext>]
#                    [SHARED_RESOURCES [RESOURCE_DEFINITIONS <defs...>]])
#   SHARED  -> lib<name>.so  (the "<name>.dll" of the Windows world)
#   PLUGIN  -> <name>.drv    (no "lib" prefix; SUFFIX picks another extension)
#   PROGRAM -> <name>
#   RESOURCES is the source file that holds the module's resource table
#   (platform/resources/resource_table.h).
#
# project_module_descriptor(<target> KIND SHARED|PLUGIN|PROGRAM [RESOURCES <file.cpp>]
#                           [SHARED_RESOURCES [RESOURCE_DEFINITIONS <defs...>]])
#   Gives an existing target (a test program, say) its descriptor.
#   SHARED_RESOURCES compiles the resource table once for every module that names it (with
#   RESOURCE_DEFINITIONS), instead of once in each: the program's table is linked into dozens
#   of test programs.
#
# The descriptor source always compiles once, into an object library every module links: it
# is one function and a table, so position-independent code with the build's own flags serves
# shared libraries, plug-ins and programs alike.
function(_project_shared_object out source)
  get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${source}")
  string(MAKE_C_IDENTIFIER "shared_object_${rel}" holder)
  if(NOT TARGET ${holder})
    add_library(${holder} OBJECT ${source})
    set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${holder} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${holder} PRIVATE
      DVDSUITE_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets" ${ARGN})
  endif()
  set(${out} $<TARGET_OBJECTS:${holder}> PARENT_SCOPE)
endfunction()

function(project_module_descriptor target)
  cmake_parse_arguments(M "SHARED_RESOURCES" "KIND" "RESOURCES;RESOURCE_DEFINITIONS" ${ARGN})
  _project_shared_object(descriptor ${PROJECT_SOURCE_DIR}/platform/kernel/module_descriptor.cpp)
  target_sources(${target} PRIVATE ${descriptor})
  if(M_SHARED_RESOURCES)
    foreach(r IN LISTS M_RESOURCES)
      _project_shared_object(table ${r} ${M_RESOURCE_DEFINITIONS})
      target_sources(${target} PRIVATE ${table})
    endforeach()
  else()
    target_sources(${target} PRIVATE ${M_RESOURCES})
  endif()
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
  cmake_parse_arguments(M "SHARED_RESOURCES" "NAME;KIND;SUFFIX" "SOURCES;LIBS;RESOURCES;RESOURCE_DEFINITIONS" ${ARGN})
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
  set(shared)
  if(M_SHARED_RESOURCES)
    set(shared SHARED_RESOURCES RESOURCE_DEFINITIONS ${M_RESOURCE_DEFINITIONS})
  endif()
  project_module_descriptor(${M_NAME} KIND ${M_KIND} RESOURCES ${M_RESOURCES} ${shared})
endfunction()
