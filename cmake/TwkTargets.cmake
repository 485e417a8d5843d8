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
# and EXCLUDE left out), DEPS are the project's own libraries it builds on and
# the only ones whose headers it may include (see twk_check_layering), the
# other lists are third-party libraries.
function(twk_cc_library)
  cmake_parse_arguments(A "" "NAME" "DIRS;EXCLUDE;DEPS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_DIRS)
    set(A_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(srcs)
  set(headers)
  foreach(dir IN LISTS A_DIRS)
    twk_collect_sources(s ${dir} EXCLUDE ${A_EXCLUDE})
    list(APPEND srcs ${s})
    twk_collect_sources(h ${dir} PATTERNS *.h EXCLUDE ${A_EXCLUDE})
    list(APPEND headers ${h})
  endforeach()
  twk_library(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  set_property(TARGET ${A_NAME} PROPERTY TWK_DIRS ${A_DIRS})
  set_property(TARGET ${A_NAME} PROPERTY TWK_DEPS ${A_DEPS})
  set_property(TARGET ${A_NAME} PROPERTY TWK_FILES ${srcs} ${headers})
  set_property(GLOBAL APPEND PROPERTY TWK_LAYERED_LIBRARIES ${A_NAME})
endfunction()

# The project library and every one below it in DEPS.
function(twk_deps_closure out lib)
  set(seen ${lib})
  set(todo ${lib})
  while(todo)
    list(POP_FRONT todo next)
    get_property(deps TARGET ${next} PROPERTY TWK_DEPS)
    foreach(d IN LISTS deps)
      if(TARGET ${d} AND NOT d IN_LIST seen)
        list(APPEND seen ${d})
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Builds each library only after a check of its sources' includes: a project
# header may come from the library's own folders or from a library it reaches
# through DEPS, and never from tests/. A wrong include fails the build.
function(twk_check_layering)
  get_property(libs GLOBAL PROPERTY TWK_LAYERED_LIBRARIES)
  set(known)
  foreach(lib IN LISTS libs)
    get_property(dirs TARGET ${lib} PROPERTY TWK_DIRS)
    foreach(dir IN LISTS dirs)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
      list(APPEND known "${rel}/=${lib}")
    endforeach()
  endforeach()
  list(APPEND known "tests/=tests")
  foreach(lib IN LISTS libs)
    twk_deps_closure(allowed ${lib})
    get_property(files TARGET ${lib} PROPERTY TWK_FILES)
    set(manifest ${CMAKE_BINARY_DIR}/layering/${lib}.cmake)
    file(CONFIGURE OUTPUT ${manifest} CONTENT
      "set(LIB \"${lib}\")\nset(FILES \"${files}\")\nset(ALLOWED \"${allowed}\")\nset(KNOWN \"${known}\")\nset(ROOT \"${PROJECT_SOURCE_DIR}\")\n")
    set(stamp ${CMAKE_BINARY_DIR}/layering/${lib}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake
      DEPENDS ${files} ${manifest} ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake
      COMMENT "Checking the includes of ${lib}"
      VERBATIM)
    add_custom_target(${lib}_layering DEPENDS ${stamp})
    add_dependencies(${lib} ${lib}_layering)
  endforeach()
endfunction()
