# Fails when an include reaches an area that layers.txt does not allow.
#   cmake -DAPP_DIR=<repo>/app -P check_layers.cmake
# It reads the sources only, so scripts/check runs it without a build. Quoted
# includes naming an area ("storage/...") are checked; one with a "." or ".."
# step ("../storage/...", "storage/../turns/...") fails, and so does a project
# header written with angle brackets, since either would slip past the rest. A
# folder under src/ or tests/ that has no row in the table fails too. Headers
# under an area's internal/ folder are for that area's own files (its sources,
# its tests and its benchmarks) alone.
cmake_minimum_required(VERSION 3.25)
include(${APP_DIR}/layers.cmake)
quarrow_read_layers(${APP_DIR}/layers.txt)

set(failures)
macro(check_file file area allowed)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  file(RELATIVE_PATH shown ${APP_DIR} ${file})
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*$" "\\1" mark "${line}")
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*$" "\\2" target "${line}")
    if(mark STREQUAL "<")
      if(target MATCHES "^([a-z_]+)/")
        if(CMAKE_MATCH_1 IN_LIST QUARROW_AREAS OR IS_DIRECTORY ${APP_DIR}/src/${CMAKE_MATCH_1})
          list(APPEND failures "${shown}: <${target}> is a project header, to be written in quotes")
        endif()
      endif()
      continue()
    endif()
    if(target MATCHES "(^|/)\\.\\.?/")
      # A "." or ".." step would let a path start at one area and land in
      # another, or in an internal folder, past the checks below.
      list(APPEND failures "${shown}: \"${target}\" steps through . or ..; name the header by its area path")
      continue()
    endif()
    if(NOT target MATCHES "^([a-z_]+)/")
      continue()  # a header next to the file
    endif()
    set(to ${CMAKE_MATCH_1})
    if(target MATCHES "^[a-z_]+/internal/" AND NOT to STREQUAL "${area}")
      list(APPEND failures "${shown}: \"${target}\" is internal to ${to}")
    endif()
    if(NOT to IN_LIST QUARROW_AREAS)
      list(APPEND failures "${shown}: \"${target}\" names no area of layers.txt")
    elseif(NOT to STREQUAL "${area}" AND NOT to IN_LIST ${allowed})
      list(APPEND failures "${shown}: ${area} may not include \"${target}\"")
    endif()
  endforeach()
endmacro()

foreach(kind src tests)
  file(GLOB folders LIST_DIRECTORIES true ${APP_DIR}/${kind}/*)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${folder})
      continue()
    endif()
    get_filename_component(area ${folder} NAME)
    if(NOT area IN_LIST QUARROW_AREAS)
      list(APPEND failures "${kind}/${area}: no row in layers.txt")
      continue()
    endif()
    set(allowed ${QUARROW_LAYER_${area}})
    if(kind STREQUAL "tests")
      list(APPEND allowed support peers)
    endif()
    file(GLOB_RECURSE files ${folder}/*.cpp ${folder}/*.hpp)
    foreach(f IN LISTS files)
      check_file(${f} ${area} allowed)
    endforeach()
  endforeach()
endforeach()

# A benchmark or fuzz target named <area>_... builds on that area alone.
file(GLOB benches ${APP_DIR}/bench/*.cpp ${APP_DIR}/fuzz/*.cpp)
foreach(f IN LISTS benches)
  get_filename_component(name ${f} NAME_WE)
  string(REGEX MATCH "^[a-z]+" area ${name})
  if(area IN_LIST QUARROW_AREAS)
    set(allowed ${QUARROW_LAYER_${area}})
    check_file(${f} ${area} allowed)
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes against layers.txt (see STRUCTURE.md, \"Gates\", \"includes\"):\n  ${text}")
endif()
message(STATUS "every include follows layers.txt")
