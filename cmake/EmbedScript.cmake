cmake_minimum_required(VERSION 3.25)
# Turns scripts/page.js into a string constant, with the build settings written in.
file(READ ${SRC} _text)
string(REPLACE "@SERVICE_DOMAIN@" "${SERVICE_DOMAIN}" _text "${_text}")
string(REPLACE "@STORAGE_SUFFIX@" "${STORAGE_SUFFIX}" _text "${_text}")
string(REPLACE "@PRIMARY_MODIFIER@" "${PRIMARY_MODIFIER}" _text "${_text}")
file(WRITE ${OUT}.tmp "${_text}")
file(READ ${OUT}.tmp _hex HEX)
file(REMOVE ${OUT}.tmp)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
file(WRITE ${OUT}.new "// Generated from scripts/page.js; do not edit.
#include \"page_script.h\"

namespace zentrova {
namespace {
const char text[] = {${_bytes}};
}  // namespace

std::string_view page_script() { return {text, ${_size}}; }
}  // namespace zentrova
")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
