# The include check (cmake/check_layering.cmake) on a small project of its own,
# made with the build's cmake/ files: three libraries in a row (scratch_c lists
# scratch_b, scratch_b lists scratch_a), a fourth in a folder inside scratch_c's
# (scratch_d, listing scratch_c), a program beside scratch_c's files, an
# internal/ folder, a unit test, the test support and two test areas. The tree
# as written passes; each case plants one include (or takes one away, or plants
# a file), and building the checks must then fail with a line naming the file,
# the header and the rule.
# cmake -DTOP=<source folder> -DWORK=<scratch folder> -DGENERATOR=<generator>
#       -DCXX=<compiler> -P layering_check_test.cmake
cmake_minimum_required(VERSION 3.25)

set(src "${WORK}/src")
set(bin "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")
file(COPY "${TOP}/cmake/TwkTargets.cmake" "${TOP}/cmake/check_layering.cmake" DESTINATION "${src}/cmake")

file(WRITE "${src}/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.25)
project(layering_scratch LANGUAGES CXX)
set(TWK_BUILD_TESTS ON)
include(cmake/TwkTargets.cmake)
twk_cc_library(NAME scratch_a DIRS ${PROJECT_SOURCE_DIR}/core/a)
twk_cc_library(NAME scratch_b DIRS ${PROJECT_SOURCE_DIR}/core/b DEPS scratch_a)
twk_cc_library(NAME scratch_c DIRS ${PROJECT_SOURCE_DIR}/core/c EXCLUDE "/core/c/d/" "/core/c/main\\.cpp$"
  DEPS scratch_b)
twk_cc_library(NAME scratch_d DIRS ${PROJECT_SOURCE_DIR}/core/c/d DEPS scratch_c)
twk_cc_program(NAME scratch_app SOURCES core/c/main.cpp DEPS scratch_d)
twk_test_code(NAME twk_test_support DIRS ${PROJECT_SOURCE_DIR}/tests/support SEES_INTERNALS)
twk_test_code(NAME area_tests DIRS ${PROJECT_SOURCE_DIR}/tests/area)
twk_test_code(NAME other_tests DIRS ${PROJECT_SOURCE_DIR}/tests/other)
twk_check_layering()
]=])
set(tree
  # A library's own internal/ header, from its public one.
  "core/a/a.h" "#pragma once\n#include \"core/a/internal/detail.h\"\n"
  "core/a/a.cpp" "#include \"core/a/a.h\"\n"
  "core/a/internal/detail.h" "#pragma once\n"
  "core/b/b.h" "#pragma once\n#include \"core/a/a.h\"\n"
  # A quoted header that is no project file (a third-party one) is left alone.
  "core/b/b.cpp" "#include \"core/b/b.h\"\n\n#include <vector>\n\n#include \"zlib.h\"\n"
  "core/c/c.h" "#pragma once\n#include \"core/b/b.h\"\n"
  "core/c/c.cpp" "#include \"core/c/c.h\"\n"
  # A library in a folder inside another's, and a program beside that one's files.
  "core/c/d/d.h" "#pragma once\n#include \"core/c/c.h\"\n"
  "core/c/d/d.cpp" "#include \"core/c/d/d.h\"\n"
  "core/c/main.cpp" "#include \"core/c/d/d.h\"\nint main() {}\n"
  # What the build itself reads is no source: a CMake comment is no include.
  "core/c/notes.cmake" "# include the notes\n"
  # A unit test includes the test support; the test support sees internal/ headers.
  "core/c/c_test.cpp" "#include \"core/c/c.h\"\n#include \"tests/support/helper.h\"\n"
  "tests/support/helper.h" "#pragma once\n#include \"core/a/internal/detail.h\"\n#include \"core/c/c.h\"\n"
  # A test area includes any library and the test support.
  "tests/area/area_test.cpp" "#include \"core/a/a.h\"\n#include \"core/c/c.h\"\n#include \"tests/support/helper.h\"\n"
  "tests/other/other.h" "#pragma once\n")
while(tree)
  list(POP_FRONT tree path content)
  file(WRITE "${src}/${path}" "${content}")
endwhile()

execute_process(COMMAND ${CMAKE_COMMAND} -S "${src}" -B "${bin}" -G "${GENERATOR}" -DCMAKE_CXX_COMPILER=${CXX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The scratch project does not configure:\n${out}")
endif()
set(checks scratch_a_layering scratch_b_layering scratch_c_layering scratch_d_layering scratch_app_layering
  twk_test_support_layering area_tests_layering other_tests_layering)
macro(build_checks)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${bin}" --target ${checks}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
endmacro()

set(failures "")
build_checks()
if(NOT rc EQUAL 0)
  string(APPEND failures "The tree as written fails the check:\n${out}\n")
endif()

# refused(FILE path (ADD line | SET content) EXPECT text): with the change made
# to the file (SET on a file that is not there plants it), the checks fail and
# their output holds the text.
function(refused)
  cmake_parse_arguments(PARSE_ARGV 0 A "" "FILE;ADD;SET;EXPECT" "")
  set(planted OFF)
  if(EXISTS "${src}/${A_FILE}")
    file(READ "${src}/${A_FILE}" original)
  else()
    set(planted ON)
  endif()
  if(DEFINED A_SET)
    string(REPLACE "\\n" "\n" changed "${A_SET}")
  else()
    set(changed "${original}${A_ADD}\n")
  endif()
  file(WRITE "${src}/${A_FILE}" "${changed}")
  build_checks()
  if(planted)
    file(REMOVE "${src}/${A_FILE}")
  else()
    file(WRITE "${src}/${A_FILE}" "${original}")
  endif()
  if(rc EQUAL 0)
    string(APPEND failures "${A_FILE} with ${A_ADD}${A_SET} passed the check\n")
  else()
    string(FIND "${out}" "${A_EXPECT}" at)
    if(at EQUAL -1)
      string(APPEND failures "${A_FILE} with ${A_ADD}${A_SET}: no line\n  ${A_EXPECT}\nin\n${out}\n")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# A library below a listed one: its headers reach c through b, but c lists only b.
refused(FILE core/c/c.cpp ADD [[#include "core/a/a.h"]]
  EXPECT [[core/c/c.cpp: "core/a/a.h": a header of scratch_a, which scratch_c does not list in DEPS]])
refused(FILE core/c/c.h ADD [[#include "core/a/a.h"]]
  EXPECT [[core/c/c.h: "core/a/a.h": a header of scratch_a, which scratch_c does not list in DEPS]])
refused(FILE core/c/c.cpp ADD [[#include <core/b/b.h>]]
  EXPECT [[core/c/c.cpp: <core/b/b.h>: a project header in angle brackets; include it as "core/b/b.h"]])
refused(FILE core/c/c.cpp ADD [[#include "../b/b.h"]]
  EXPECT [[core/c/c.cpp: "../b/b.h": a relative include; include it from the top of the tree as "core/b/b.h"]])
refused(FILE core/c/c.cpp ADD [[#include "./c.h"]]
  EXPECT [[core/c/c.cpp: "./c.h": a relative include; include it from the top of the tree as "core/c/c.h"]])
refused(FILE core/c/c.cpp ADD [[#include "c.h"]]
  EXPECT [[core/c/c.cpp: "c.h": a relative include; include it from the top of the tree as "core/c/c.h"]])
refused(FILE core/b/b.cpp ADD [[#include "core/a/internal/detail.h"]]
  EXPECT [[core/b/b.cpp: "core/a/internal/detail.h": an internal/ header of scratch_a, which only scratch_a includes]])
refused(FILE tests/area/area_test.cpp ADD [[#include "core/a/internal/detail.h"]]
  EXPECT [[tests/area/area_test.cpp: "core/a/internal/detail.h": an internal/ header of scratch_a, which only scratch_a includes]])
refused(FILE core/c/c.cpp ADD [[#include "tests/support/helper.h"]]
  EXPECT [[core/c/c.cpp: "tests/support/helper.h": test code (twk_test_support), which the product never includes]])
# A unit test, built and checked with its library, includes what the library may and the test support.
refused(FILE core/c/c_test.cpp ADD [[#include "core/a/a.h"]]
  EXPECT [[core/c/c_test.cpp: "core/a/a.h": a header of scratch_a, which scratch_c does not list in DEPS]])
# Every file of a library's folders is checked, whatever its suffix: one that
# its sources include (b.cpp a .inc, say) reaches no further than they may.
foreach(name IN ITEMS detail.inc detail.ipp detail.hpp detail.tcc detail)
  refused(FILE core/b/${name} SET [[#include "core/c/c.h"\n]]
    EXPECT "core/b/${name}: \"core/c/c.h\": a header of scratch_c, which scratch_b does not list in DEPS")
endforeach()
# An include of a macro names a header the check cannot see.
refused(FILE core/c/c.cpp ADD "#define H \"core/a/a.h\"\n#include H"
  EXPECT [[core/c/c.cpp: H: an include whose operand is not a quoted or bracketed path]])
# A path that climbs out of a rooted one is shown as the header the compiler takes.
refused(FILE core/c/c.cpp ADD [[#include "core/c/../a/a.h"]]
  EXPECT [[core/c/c.cpp: "core/c/../a/a.h": a relative include; include it from the top of the tree as "core/a/a.h"]])
# The other spellings of an include are includes too: %:, comments around the
# directive's name, a line continued by a backslash, #include_next, #import; and
# a "[" in an earlier include does not hide the next one.
foreach(spelling IN ITEMS
    [[%:include "core/a/a.h"]]
    [[#/* x */include /* y */ "core/a/a.h"]]
    "/* a\n */ # /* b\n */ include \"core/a/a.h\""
    "#inc\\\nlude \"core/a/a.h\""
    "#include <vector> // [\n#include \"core/a/a.h\""
    [[#include_next "core/a/a.h"]]
    [[#import "core/a/a.h"]])
  refused(FILE core/c/c.cpp ADD "${spelling}"
    EXPECT [[core/c/c.cpp: "core/a/a.h": a header of scratch_a, which scratch_c does not list in DEPS]])
endforeach()
# The owner of a header is the library of the deepest folder it lies in: d's, not c's.
refused(FILE core/c/c.cpp ADD [[#include "core/c/d/d.h"]]
  EXPECT [[core/c/c.cpp: "core/c/d/d.h": a header of scratch_d, which scratch_c does not list in DEPS]])
refused(FILE core/c/d/d.cpp ADD [[#include "core/a/a.h"]]
  EXPECT [[core/c/d/d.cpp: "core/a/a.h": a header of scratch_a, which scratch_d does not list in DEPS]])
# A program's sources are checked against its own DEPS.
refused(FILE core/c/main.cpp ADD [[#include "core/b/b.h"]]
  EXPECT [[core/c/main.cpp: "core/b/b.h": a header of scratch_b, which scratch_app does not list in DEPS]])
# Test code includes the libraries and the test support, not another test's code.
refused(FILE tests/area/area_test.cpp ADD [[#include "tests/other/other.h"]]
  EXPECT [[tests/area/area_test.cpp: "tests/other/other.h": a header of other_tests, which area_tests may not include]])
# DEPS name what the files include: b, once c's only include of it is gone, is one too many.
refused(FILE core/c/c.h SET [[#pragma once\n]]
  EXPECT [[scratch_c lists scratch_b in DEPS, but none of its files includes a header of scratch_b]])

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "ok")
