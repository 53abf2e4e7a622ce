cmake_minimum_required(VERSION 3.25)
# Turns dist/*.html into a sorted page table, with the build settings written in.
set(_pages splash.html offline.html)
list(SORT _pages)
set(_body "")
set(_entries "")
set(_i 0)
foreach(_p IN LISTS _pages)
  file(READ ${DIST}/${_p} _text)
  string(REPLACE "@DASHBOARD_URL@" "${DASHBOARD_URL}" _text "${_text}")
  string(REPLACE "@SERVICE_DOMAIN@" "${SERVICE_DOMAIN}" _text "${_text}")
  file(WRITE ${OUT}.tmp "${_text}")
  file(READ ${OUT}.tmp _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _size "${_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
  string(APPEND _body "const char page_${_i}[] = {${_bytes}};\n")
  string(APPEND _entries "  {\"/${_p}\", std::string_view(page_${_i}, ${_size})},\n")
  math(EXPR _i "${_i} + 1")
endforeach()
file(REMOVE ${OUT}.tmp)
file(WRITE ${OUT}.new "// Generated from dist/; do not edit.
#include \"pages.h\"

#include <algorithm>
#include <array>
#include <utility>

namespace zentrova {
namespace {
${_body}
// Sorted by key for binary search.
constexpr std::array<std::pair<std::string_view, std::string_view>, ${_i}> table{{
${_entries}}};
}  // namespace

std::optional<std::string_view> embedded_page(std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const auto& e, std::string_view p) { return e.first < p; });
  if (it == table.end() || it->first != path) return std::nullopt;
  return it->second;
}
}  // namespace zentrova
")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
