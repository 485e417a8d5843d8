# Writes the stylesheet as a C++ byte array behind twk_desktop::assets::stylesheet(),
# after checking that it can stand verbatim inside a <style> element.
# Usage: cmake -DCSS=app.css -DOUT=stylesheet.cpp -P embed.cmake
file(READ "${CSS}" css)

# The text is emitted as the content of a style element: "</style" (any case)
# would end the element early and turn the rest into markup.
string(TOLOWER "${css}" css_lower)
string(FIND "${css_lower}" "</style" closes)
if(NOT closes EQUAL -1)
  message(FATAL_ERROR "${CSS} must not contain </style: it is emitted inside a style element")
endif()

# Braces must pair up in order (comments aside): an unclosed block would swallow
# every rule after it. Keep only the braces, then strike out "{}" pairs until
# nothing (balanced) or a stray brace is left.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" code "${css}")
string(REGEX REPLACE "[^{}]" "" braces "${code}")
set(previous "")
while(NOT braces STREQUAL previous)
  set(previous "${braces}")
  string(REPLACE "{}" "" braces "${braces}")
endwhile()
if(NOT braces STREQUAL "")
  message(FATAL_ERROR "${CSS}: its braces do not balance")
endif()

file(READ "${CSS}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated at build time from assets/app.css.\n"
"#include \"assets/stylesheet.h\"\n\n"
"namespace twk_desktop::assets {\n\nnamespace {\nconstexpr unsigned char kStylesheet[] = {\n${bytes}\n};\n}  // namespace\n\n"
"std::string_view stylesheet() {\n"
"  return {reinterpret_cast<const char*>(kStylesheet), sizeof kStylesheet};\n}\n\n"
"}  // namespace twk_desktop::assets\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
