# Library targets take every source under their folder, so adding a file
# needs no edit here. A folder that has no sources yet still yields a
# linkable (empty) library.
function(velko_library name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.h)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${dir}/${ex}/")
  endforeach()
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|h)$")
  # Every library also compiles a generated file that lists its sources. It
  # is rewritten only when files come or go, and keeps a library without
  # sources yet linkable.
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.cpp)
  string(REPLACE ";" "\n// " listing "${srcs}")
  set(content "// sources of ${name}:\n// ${listing}\n")
  # moc's step depends only on the headers it saw last time, so a header that
  # joins the library would go unseen: when the list changes, drop moc's
  # stamp and it runs again.
  if(EXISTS ${manifest})
    file(READ ${manifest} previous)
    if(NOT previous STREQUAL content)
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
    endif()
  endif()
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${content}")
  list(APPEND srcs ${manifest})
  # The stub of earlier builds: gone, so that their moc step runs again.
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endfunction()
