# Builds the page document that the window serves: index.html with runtime.js
# inlined at the <!--twk:runtime--> marker, written as a C++ byte array.
# Usage: cmake -DHTML=... -DSCRIPT=... -DOUT=... -P embed.cmake
file(READ "${HTML}" html)
file(READ "${SCRIPT}" script)
string(TOLOWER "${script}" script_lower)
string(FIND "${script_lower}" "</script" closes)
if(NOT closes EQUAL -1)
  message(FATAL_ERROR "${SCRIPT} must not contain </script: it is inlined into the page")
endif()
string(FIND "${html}" "<!--twk:runtime-->" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "${HTML} has no <!--twk:runtime--> marker")
endif()
string(REPLACE "<!--twk:runtime-->" "<script>\n${script}</script>" document "${html}")

file(WRITE "${OUT}.html" "${document}")
file(READ "${OUT}.html" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated at build time from ui/page/index.html and ui/page/runtime.js.\n"
"#include \"desktop/host/page_document.h\"\n\n"
"namespace twk_desktop::host {\n\nnamespace {\nconstexpr unsigned char kDocument[] = {\n${bytes}\n};\n}  // namespace\n\n"
"std::string_view page_document() {\n"
"  return {reinterpret_cast<const char*>(kDocument), sizeof kDocument};\n}\n\n"
"}  // namespace twk_desktop::host\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
