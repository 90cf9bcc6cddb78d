# Shared build rules: warnings, sanitizers, and the staged program folder.

# The program folder every executable and library lands in, ready to run.
set(TUNEMILL_STAGE_DIR ${CMAKE_BINARY_DIR}/Tunemill CACHE INTERNAL "")
file(MAKE_DIRECTORY ${TUNEMILL_STAGE_DIR})

# The targets, their folders and links, for the layer check.
set(TUNEMILL_LAYER_MAP ${CMAKE_BINARY_DIR}/layers/targets.tsv CACHE INTERNAL "")

set(TUNEMILL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wshadow -Wpedantic
    $<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override -Wnon-virtual-dtor>)
# GCC 12 warns wrongly about overlapping copies in inlined string
# concatenation (fixed in GCC 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TUNEMILL_WARNINGS -Wno-restrict)
endif()

# CI turns warnings into errors; Qt and GoogleTest come in through imported
# targets, so their headers are system includes and never trip this.
if(TUNEMILL_WERROR)
  list(APPEND TUNEMILL_WARNINGS -Werror)
endif()

if(TUNEMILL_SANITIZE)
  set(TUNEMILL_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${TUNEMILL_SAN_FLAGS})
  add_link_options(${TUNEMILL_SAN_FLAGS})
endif()

# Applies the project's compile settings to one of our own targets. Headers
# keep their spelling from the source root ("platform/base/Paths.h"), but a
# target exposes only the headers of its own folder, through links in an
# include root of its own: what a file may include is what its target links.
# Subfolders are not exposed by their parent.
function(tunemill_target target)
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    target_compile_options(${target} PRIVATE ${TUNEMILL_WARNINGS})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
  set_property(GLOBAL APPEND PROPERTY TUNEMILL_TARGETS ${target})
endfunction()

# Writes the map the layer check reads: for each of our targets its folder,
# its sources and its direct links, tab-separated. Called once every target
# exists.
function(tunemill_write_layer_map path)
  get_property(targets GLOBAL PROPERTY TUNEMILL_TARGETS)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    get_target_property(sources ${target} SOURCES)
    set(relative "")
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        list(APPEND relative "${source}")
      else()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE full)
        file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${full})
        list(APPEND relative ${source})
      endif()
    endforeach()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    string(APPEND text "${target}\t${folder}\t${relative}\t${links}\n")
  endforeach()
  file(WRITE ${path} "${text}")
endfunction()

# An executable staged in the program folder under its Windows file name,
# e.g. tunemill_program(tunemill_exe Tunemill) gives Tunemill/Tunemill.exe.
function(tunemill_program target name)
  tunemill_target(${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} SUFFIX ".exe"
    RUNTIME_OUTPUT_DIRECTORY ${TUNEMILL_STAGE_DIR}
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
endfunction()

# A shared library staged in the program folder under its exact file name,
# e.g. tunemill_dll(pitreel PITREEL.DLL). Only symbols marked for export
# are visible.
function(tunemill_dll target filename)
  tunemill_target(${target})
  string(REGEX MATCH "^[^.]+" base ${filename})
  string(REGEX MATCH "\\.[^.]+$" ext ${filename})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${base} SUFFIX ${ext}
    LIBRARY_OUTPUT_DIRECTORY ${TUNEMILL_STAGE_DIR}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
endfunction()

# Copies a data file into the program folder (relative name kept).
function(tunemill_stage_file source relative)
  configure_file(${source} ${TUNEMILL_STAGE_DIR}/${relative} COPYONLY)
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, so
# a new unit joins the build without touching its parent.
function(tunemill_add_subfolders)
  cmake_parse_arguments(A "" "" "FIRST;SKIP" ${ARGN})
  foreach(first IN LISTS A_FIRST)
    add_subdirectory(${first})
  endforeach()
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${entry}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt
       AND NOT entry IN_LIST A_FIRST AND NOT entry IN_LIST A_SKIP)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()
