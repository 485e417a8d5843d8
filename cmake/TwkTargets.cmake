# Helpers that keep the module folders free of per-file build lists: sources are
# found by glob, unit tests are every *_test.cpp beside the code, and each
# module folder is one library that names the libraries it may use.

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

# Library files below DIR matching PATTERNS (sources by default), without unit
# tests and anything under EXCLUDE.
function(twk_collect_sources out dir)
  cmake_parse_arguments(A "" "" "EXCLUDE;PATTERNS" ${ARGN})
  if(NOT A_PATTERNS)
    set(A_PATTERNS *.cpp *.c)
  endif()
  list(TRANSFORM A_PATTERNS PREPEND "${dir}/")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_PATTERNS})
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# The files below DIR whose includes are checked: every file a source can
# include, whatever its suffix (a .inc, a .tcc, one without any), all but the
# build's own CMake files; without unit tests (unless WITH_TESTS) and anything
# under EXCLUDE.
function(twk_collect_checked out dir)
  cmake_parse_arguments(A "WITH_TESTS" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*)
  list(FILTER files EXCLUDE REGEX "/CMakeLists\\.txt$|\\.cmake$")
  if(NOT A_WITH_TESTS)
    list(FILTER files EXCLUDE REGEX "_test\\.cpp$")
  endif()
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${ex}")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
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

# twk_cc_library(NAME name [DIRS dir...] [EXCLUDE regex...] [DEPS lib...]
#                [PUBLIC_LIBS lib...] [PRIVATE_LIBS lib...])
# One module folder as a library, in the manner of abseil's absl_cc_library:
# its sources are every .cpp below DIRS (the current folder by default; tests
# and EXCLUDE left out), DEPS are the project's own libraries whose headers its
# files include, exactly those (see twk_check_layering); the other lists are
# third-party libraries.
function(twk_cc_library)
  cmake_parse_arguments(A "" "NAME" "DIRS;EXCLUDE;DEPS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_DIRS)
    set(A_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(srcs)
  set(files)
  set(tests)
  foreach(dir IN LISTS A_DIRS)
    twk_collect_sources(s ${dir} EXCLUDE ${A_EXCLUDE})
    list(APPEND srcs ${s})
    twk_collect_checked(f ${dir} EXCLUDE ${A_EXCLUDE})
    list(APPEND files ${f})
    # Unit tests are checked with the library when they are built, against
    # the test support that is built with them.
    if(TWK_BUILD_TESTS)
      file(GLOB_RECURSE t CONFIGURE_DEPENDS ${dir}/*_test.cpp)
      foreach(ex IN LISTS A_EXCLUDE)
        list(FILTER t EXCLUDE REGEX "${ex}")
      endforeach()
      list(APPEND tests ${t})
    endif()
  endforeach()
  twk_library(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY TWK_LAYERED_LIBRARIES ${A_NAME})
  twk_layered_part(${A_NAME} "${A_DIRS}" "${files}" "${tests}" "${A_DEPS}" OFF)
endfunction()

# twk_cc_program(NAME name SOURCES file... DEPS lib...)
# An executable of the product: its sources (beside a library's, which leaves
# them out) include the headers of the libraries DEPS list, exactly those, and
# are checked as a library's files are.
function(twk_cc_program)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  twk_warnings(${A_NAME})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  list(TRANSFORM A_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  set_property(GLOBAL APPEND PROPERTY TWK_LAYERED_PROGRAMS ${A_NAME})
  twk_layered_part(${A_NAME} "" "${A_SOURCES}" "" "${A_DEPS}" OFF)
endfunction()

# twk_test_code(NAME name DIRS dir... [SEES_INTERNALS])
# Test code outside the libraries (the test support, the integration tests, the
# benchmarks, the fuzz targets) whose includes twk_check_layering checks too:
# it may include the headers of every library, of the test support and of its
# own folders; internal/ headers only with SEES_INTERNALS (the test support,
# whose reference reads stand beside the libraries' own unit tests).
function(twk_test_code)
  cmake_parse_arguments(A "SEES_INTERNALS" "NAME" "DIRS" ${ARGN})
  set(files)
  foreach(dir IN LISTS A_DIRS)
    twk_collect_checked(f ${dir} WITH_TESTS)
    list(APPEND files ${f})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TWK_TEST_CODE ${A_NAME})
  twk_layered_part(${A_NAME} "${A_DIRS}" "${files}" "" "" ${A_SEES_INTERNALS})
endfunction()

# What twk_check_layering needs to know of one part of the tree.
function(twk_layered_part name dirs files tests deps internals)
  set_property(GLOBAL PROPERTY TWK_PART_${name}_DIRS ${dirs})
  set_property(GLOBAL PROPERTY TWK_PART_${name}_FILES ${files})
  set_property(GLOBAL PROPERTY TWK_PART_${name}_TESTS ${tests})
  set_property(GLOBAL PROPERTY TWK_PART_${name}_DEPS ${deps})
  set_property(GLOBAL PROPERTY TWK_PART_${name}_INTERNALS ${internals})
endfunction()

# Checks, before each library is built, what every one of its files includes
# directly (cmake/check_layering.cmake): project headers only quoted from the
# top of the tree ("core/x/y.h"), only from the library's own folders and from
# the libraries its DEPS list (not the ones below those), an internal/ header
# only from its own library, nothing of the tests, and no include of a macro;
# each library in DEPS is one its files include. Its unit tests (*_test.cpp)
# may include the test support as well. A program of twk_cc_program is
# checked as a library, before it is built; the test code of twk_test_code the
# same way, before the test support is built. A wrong include fails the build.
function(twk_check_layering)
  get_property(libs GLOBAL PROPERTY TWK_LAYERED_LIBRARIES)
  get_property(programs GLOBAL PROPERTY TWK_LAYERED_PROGRAMS)
  get_property(test_code GLOBAL PROPERTY TWK_TEST_CODE)
  # Test folders without a part of their own still count as test code.
  set(known "tests/=tests" "bench/=bench" "fuzz/=fuzz")
  set(roots tests bench fuzz)
  foreach(part IN LISTS libs test_code)
    get_property(dirs GLOBAL PROPERTY TWK_PART_${part}_DIRS)
    foreach(dir IN LISTS dirs)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
      list(APPEND known "${rel}/=${part}")
      string(REGEX REPLACE "/.*" "" top "${rel}")
      list(APPEND roots ${top})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES roots)
  set(test_parts tests bench fuzz ${test_code})
  set(support)
  if(twk_test_support IN_LIST test_code)
    set(support twk_test_support)
  endif()
  foreach(part IN LISTS libs programs test_code)
    get_property(files GLOBAL PROPERTY TWK_PART_${part}_FILES)
    get_property(tests GLOBAL PROPERTY TWK_PART_${part}_TESTS)
    get_property(deps GLOBAL PROPERTY TWK_PART_${part}_DEPS)
    get_property(internals GLOBAL PROPERTY TWK_PART_${part}_INTERNALS)
    if(part IN_LIST libs OR part IN_LIST programs)
      set(allowed ${part} ${deps})
    else()
      set(allowed ${part} ${libs} ${support})
    endif()
    set(manifest ${CMAKE_BINARY_DIR}/layering/${part}.cmake)
    file(CONFIGURE OUTPUT ${manifest} CONTENT [[
set(PART "@part@")
set(FILES "@files@")
set(TEST_FILES "@tests@")
set(ALLOWED "@allowed@")
set(TEST_ALLOWED "@support@")
set(DEPS "@deps@")
set(INTERNALS "@internals@")
set(TEST_PARTS "@test_parts@")
set(KNOWN "@known@")
set(ROOTS "@roots@")
set(ROOT "@PROJECT_SOURCE_DIR@")
]] @ONLY)
    set(stamp ${CMAKE_BINARY_DIR}/layering/${part}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake
      DEPENDS ${files} ${tests} ${manifest} ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake
      COMMENT "Checking the includes of ${part}"
      VERBATIM)
    if(part IN_LIST libs OR part IN_LIST programs)
      add_custom_target(${part}_layering DEPENDS ${stamp})
      add_dependencies(${part} ${part}_layering)
    else()
      add_custom_target(${part}_layering ALL DEPENDS ${stamp})
      if(TARGET twk_test_support)
        add_dependencies(twk_test_support ${part}_layering)
      endif()
    endif()
  endforeach()
endfunction()
