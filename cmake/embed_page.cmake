cmake_minimum_required(VERSION 3.25)
# Compiles the page's files into the link: one C++ source holding each file's bytes, its
# path and its type, so that the program serves exactly these and nothing from disk.
# Run as
#   cmake -DOUT=<file.cpp> -DDIR=<page folder> -DFILES="index.html;page.js;..." -P embed_page.cmake

set(types_html "text/html; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_svg "image/svg+xml")
set(types_png "image/png")
set(types_webmanifest "application/manifest+json")

set(body "")
set(table "")
set(n 0)
foreach(name ${FILES})
  file(READ ${DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Lines of 16 bytes, so the generated source stays readable by a compiler's messages.
  string(REGEX REPLACE "(('[^']+',){16})" "\\1\n" bytes "${bytes}")
  string(REGEX MATCH "[^.]+$" ext "${name}")
  if(NOT DEFINED types_${ext})
    message(FATAL_ERROR "embed_page: no type for ${name}")
  endif()
  set(path "/${name}")
  if(name STREQUAL "index.html")
    set(path "/")
  endif()
  string(APPEND body "const char file${n}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${path}\", \"${types_${ext}}\", {file${n}, ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()

file(WRITE ${OUT}.new "// Made by cmake/embed_page.cmake from page/: do not edit.\n"
  "#include \"link/page_files.h\"\n\nnamespace puntamov::link {\nnamespace {\n${body}}  // namespace\n\n"
  "const std::vector<PageFile>& page_files() {\n  static const std::vector<PageFile> files = {\n${table}  };\n"
  "  return files;\n}\n\n}  // namespace puntamov::link\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
