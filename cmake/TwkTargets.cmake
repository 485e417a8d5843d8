# Helpers that keep the module folders free of per-file build lists: sources are
# found by glob, unit tests are every *_test.cpp beside the code.

set(TWK_WARNINGS -Wall -Wextra)
# g++ 12 reports false -Wrestrict overlaps inside libstdc++'s string concatenation
# once optimising (GCC bugs 105329, 105651); the check is off for that compiler only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TWK_WARNINGS -Wno-restrict)
endif()

# The project's own targets get warnings; third-party headers come in as system headers.
function(twk_warnings target)
  target_compile_options(${target} PRIVATE ${TWK_WARNINGS})
endfunction()

# Library sources below DIR, without unit tests, fuzz targets and anything under EXCLUDE.
function(twk_collect_sources out dir)
  cmake_parse_arguments(A "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# One test executable per area: every *_test.cpp matching GLOBS (relative to the
# current source dir), labelled LABEL for `ctest -L`. Nothing without TWK_BUILD_TESTS.
function(twk_test_area name)
  if(NOT TWK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "LABEL" "GLOBS;EXCLUDE;LIBS" ${ARGN})
  set(srcs)
  foreach(g IN LISTS A_GLOBS)
    file(GLOB_RECURSE s CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${g}")
    list(APPEND srcs ${s})
  endforeach()
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  list(REMOVE_DUPLICATES srcs)
  add_executable(${name} ${srcs})
  twk_warnings(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} twk_test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TWK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TWK_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${A_LABEL}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
endfunction()

# A static library of the given sources; a library whose folder has no sources yet
# still exists (so dependants can link it while it is being written).
function(twk_library name)
  set(srcs ${ARGN})
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name} has no sources yet.\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  twk_warnings(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
