# The headers kept cheap on purpose reach none of the heavy ones: every control
# includes ui/node_base.h, and the file reading and the exports include
# core/email/pattern/address.h; Asio or c-ares behind either would be compiled (or
# linked) again by all of them.
# cmake -DTOP=<source folder> -DCXX=<compiler> -P cheap_headers_test.cmake
cmake_minimum_required(VERSION 3.25)

# header, then a regular expression of the headers it must not reach
set(cases
  "ui/node_base.h" "/boost/"
  "core/email/pattern/address.h" "/boost/|/ares[^/]*\\.h|/core/(runtime|resolver|cache)/|/core/email/[^/]+$")
set(failed FALSE)
while(cases)
  list(POP_FRONT cases header forbidden)
  # -M lists every header the preprocessor opens, system ones included.
  execute_process(COMMAND ${CXX} -std=c++20 -I${TOP} -x c++ -M ${TOP}/${header}
    RESULT_VARIABLE rc OUTPUT_VARIABLE deps ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${header}: the preprocessor failed: ${err}")
    set(failed TRUE)
    continue()
  endif()
  string(REGEX REPLACE "[ \t\r\n\\\\]+" ";" deps "${deps}")
  list(FILTER deps INCLUDE REGEX "${forbidden}")
  list(LENGTH deps count)
  if(count GREATER 0)
    list(SUBLIST deps 0 3 first)
    list(JOIN first "\n  " first)
    message(SEND_ERROR "${header} reaches ${count} headers it must not, first:\n  ${first}")
    set(failed TRUE)
  endif()
endwhile()
if(failed)
  message(FATAL_ERROR "a cheap header reaches a heavy one")
endif()
