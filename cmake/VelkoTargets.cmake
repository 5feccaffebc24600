# How every target of the tree is built: warnings, unity batches, and the
# libraries that take every source under their folder.

# The warnings every target of ours compiles with. Records are filled by
# naming the members a case needs (`Request{.name = "Q3"}`); the rest stay
# absent on purpose.
function(velko_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endfunction()

# A unity build compiles a target's sources in batches, one compiler run per
# batch: each file stops paying for the headers its neighbours already
# parsed. File-local names must therefore be unique within a target.
# VELKO_UNITY=OFF builds file by file (handy to find a missing include).
function(velko_unity target)
  if(VELKO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARGV1})
    # A test fixture in an anonymous namespace is a base of the test classes
    # of its own file only; batched, g++ would warn for every one of them.
    # (clang has no such warning and would warn about the unknown option.)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# The common headers of a target, precompiled unless VELKO_PCH is off.
# `velko_precompile(target REUSE_FROM other)` shares another target's.
function(velko_precompile target)
  if(VELKO_PCH)
    target_precompile_headers(${target} ${ARGN})
  endif()
endfunction()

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
  # sources yet linkable. moc's step lists every source of the library among
  # its inputs, this file too: a header that joins the library (a glob sees
  # it and CMake configures again) changes the list, and moc runs again.
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.cpp)
  string(REPLACE ";" "\n// " listing "${srcs}")
  file(CONFIGURE OUTPUT ${manifest} CONTENT "// sources of ${name}:\n// ${listing}\n")
  list(APPEND srcs ${manifest})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  velko_warnings(${name})
  velko_unity(${name} 8)
endfunction()
