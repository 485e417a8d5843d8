# Run by twk_check_layering for one part of the tree (a library, a program, or
# a group of test code): checks what each of its files includes directly.
# MANIFEST sets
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

# A file's text is cut into CMake lists below; these characters have a meaning
# in a list (";" parts it, "[" and "]" hold parts together), so they stand in
# for themselves as control characters until a text is shown.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
string(ASCII 11 vertical_tab)
string(ASCII 12 form_feed)
string(ASCII 239 187 191 byte_order_mark)
set(blank "[ \t${vertical_tab}${form_feed}]")
# Blanks and comments, which may stand before, inside and after a directive
# ("#/* x */include"), a comment over several lines too.
set(spacing "(${blank}|/\\*([^*]|\\*+[^*/])*\\*+/)*")
set(directive "\n${spacing}(#|%:)${spacing}(include_next|include|import)")

function(shown_text text out)
  string(REPLACE "${semicolon}" ";" text "${text}")
  string(REPLACE "${open_bracket}" "[" text "${text}")
  string(REPLACE "${close_bracket}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The operand of every include directive of the file (#include, #include_next,
# #import, also spelled with %:), as the preprocessor sees the lines: a
# byte-order mark left out, CR and CR LF line ends as LF, a line ending in a
# backslash joined to the next.
function(include_operands file out)
  file(READ "${file}" text)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open_bracket}" text "${text}")
  string(REPLACE "]" "${close_bracket}" text "${text}")
  string(SUBSTRING "${text}" 0 3 head)
  if(head STREQUAL byte_order_mark)
    string(SUBSTRING "${text}" 3 -1 text)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\r" "\n" text "${text}")
  string(REGEX REPLACE "\\\\${blank}*\n" "" text "${text}")
  string(REGEX MATCHALL "${directive}[^\n]*" lines "\n${text}")
  set(operands "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^${directive}${spacing}" "" operand "${line}")
    string(STRIP "${operand}" operand)
    list(APPEND operands "${operand}")
  endforeach()
  set(${out} "${operands}" PARENT_SCOPE)
endfunction()

set(with_tests ${ALLOWED} ${TEST_ALLOWED})
foreach(kind IN ITEMS FILES TEST_FILES)
  if(kind STREQUAL "FILES")
    set(allowed ALLOWED)
  else()
    set(allowed with_tests)
  endif()
  foreach(file IN LISTS ${kind})
    get_filename_component(here "${file}" DIRECTORY)
    include_operands("${file}" operands)
    foreach(operand IN LISTS operands)
      set(rule "")
      if(operand MATCHES "^<([^>]*)>")
        shown_text("${CMAKE_MATCH_1}" header)
        set(shown_header "<${header}>")
        if(header MATCHES "${project_header}")
          set(rule "a project header in angle brackets; include it as \"${header}\"")
        endif()
      elseif(operand MATCHES "^\"([^\"]*)\"")
        shown_text("${CMAKE_MATCH_1}" header)
        set(shown_header "\"${header}\"")
        set(rooted_header OFF)
        if(header MATCHES "${project_header}")
          set(rooted_header ON)
        endif()
        if(header MATCHES "(^|/)\\.\\.?/" OR (NOT rooted_header AND EXISTS "${here}/${header}"))
          # The file the compiler takes: the one beside the including file
          # when there is one, else the one from the top of the tree.
          set(base "${here}")
          if(rooted_header AND NOT EXISTS "${here}/${header}")
            set(base "${ROOT}")
          endif()
          get_filename_component(target "${header}" ABSOLUTE BASE_DIR "${base}")
          file(RELATIVE_PATH rooted "${ROOT}" "${target}")
          set(rule "a relative include; include it from the top of the tree as \"${rooted}\"")
        elseif(rooted_header)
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
      else()
        # A macro (or nothing at all): the header it names is not known here.
        shown_text("${operand}" shown_header)
        set(rule "an include whose operand is not a quoted or bracketed path; name the header itself (\"core/x/y.h\")")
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
