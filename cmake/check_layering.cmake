# Run by twk_check_layering for one part of the tree (a library, or a group of
# test code): checks what each of its files includes directly. MANIFEST sets
#   PART          the part's name
#   FILES         its files that may include headers of ALLOWED
#   TEST_FILES    its unit tests, which may include those of TEST_ALLOWED as well
#   ALLOWED       the part itself and the parts it lists (a library's DEPS)
#   TEST_ALLOWED  the test support, for unit tests
#   DEPS          the libraries it lists, each of which one of its files must include
#   INTERNALS     ON when it may include the internal/ headers of other parts
#   TEST_PARTS    the parts that are test code (the product never includes those)
#   KNOWN         "folder/=part" pairs: the part that owns each folder
#   ROOTS         the top folders of the project's own headers
#   ROOT          the source folder
# STAMP is touched when all is well.
cmake_minimum_required(VERSION 3.25)
include(${MANIFEST})

# The owner of a header is the part of the deepest folder it lies in.
foreach(pair IN LISTS KNOWN)
  string(REGEX MATCH "^(.*)/=(.*)$" _ "${pair}")
  set("owner_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()
string(JOIN "|" roots ${ROOTS})
set(project_header "^(${roots})/")
set(problems "")

set(with_tests ${ALLOWED} ${TEST_ALLOWED})
foreach(kind IN ITEMS FILES TEST_FILES)
  if(kind STREQUAL "FILES")
    set(allowed ALLOWED)
  else()
    set(allowed with_tests)
  endif()
  foreach(file IN LISTS ${kind})
    get_filename_component(here "${file}" DIRECTORY)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)" _ "${line}")
      set(header "${CMAKE_MATCH_2}")
      set(rule "")
      if(CMAKE_MATCH_1 STREQUAL "<")
        set(shown_header "<${header}>")
        if(header MATCHES "${project_header}")
          set(rule "a project header in angle brackets; include it as \"${header}\"")
        endif()
      else()
        set(shown_header "\"${header}\"")
        if(header MATCHES "(^|/)\\.\\.?/" OR (NOT header MATCHES "${project_header}" AND EXISTS "${here}/${header}"))
          get_filename_component(target "${header}" ABSOLUTE BASE_DIR "${here}")
          file(RELATIVE_PATH rooted "${ROOT}" "${target}")
          set(rule "a relative include; include it from the top of the tree as \"${rooted}\"")
        elseif(header MATCHES "${project_header}")
          get_filename_component(folder "${header}" DIRECTORY)
          set(owner "")
          while(NOT folder STREQUAL "")
            if(DEFINED "owner_of_${folder}")
              set(owner "${owner_of_${folder}}")
              break()
            endif()
            get_filename_component(folder "${folder}" DIRECTORY)
          endwhile()
          if(owner STREQUAL "" OR owner STREQUAL PART)
            # Its own header, or a file no part owns (the compiler reports a missing one).
          elseif(header MATCHES "(^|/)internal/" AND NOT INTERNALS)
            set(rule "an internal/ header of ${owner}, which only ${owner} includes")
          elseif(owner IN_LIST ${allowed})
            set("uses_${owner}" ON)
          elseif(NOT PART IN_LIST TEST_PARTS AND owner IN_LIST TEST_PARTS)
            set(rule "test code (${owner}), which the product never includes")
          elseif(PART IN_LIST TEST_PARTS)
            set(rule "a header of ${owner}, which ${PART} may not include")
          else()
            set(rule "a header of ${owner}, which ${PART} does not list in DEPS")
          endif()
        endif()
      endif()
      if(NOT rule STREQUAL "")
        file(RELATIVE_PATH shown "${ROOT}" "${file}")
        string(APPEND problems "  ${shown}: ${shown_header}: ${rule}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(dep IN LISTS DEPS)
  if(NOT uses_${dep})
    string(APPEND problems "  ${PART} lists ${dep} in DEPS, but none of its files includes a header of ${dep}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes across the layering of ${PART}:\n${problems}"
          "A library includes the project headers of its own folders and of the libraries its DEPS list, "
          "quoted from the top of the tree (\"core/x/y.h\"); an internal/ header only from its own library. "
          "DEPS (in the library's CMakeLists.txt) list exactly the libraries its files include.")
endif()
file(TOUCH "${STAMP}")
