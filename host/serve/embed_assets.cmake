# Writes OUTPUT, a C++ source holding every file below WEB_DIR as a byte
# array with its content type, and the FindAsset lookup over them.
# Run with: cmake -DWEB_DIR=... -DOUTPUT=... -P embed_assets.cmake
file(GLOB_RECURSE files RELATIVE ${WEB_DIR} ${WEB_DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(n 0)
foreach(name IN LISTS files)
  get_filename_component(ext ${name} LAST_EXT)
  string(TOLOWER "${ext}" ext)
  set(type "application/octet-stream")
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(type "image/png")
  elseif(ext STREQUAL ".ico")
    set(type "image/x-icon")
  elseif(ext STREQUAL ".json")
    set(type "application/json")
  endif()
  file(READ ${WEB_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # An empty file still needs one element; its size stays 0.
  if(size EQUAL 0)
    set(bytes "0")
  endif()
  string(APPEND arrays "const unsigned char kFile${n}[] = {${bytes}};\n")
  if(name STREQUAL "index.html")
    set(url "/")
  else()
    set(url "/assets/${name}")
  endif()
  string(APPEND table "    {\"${url}\", {std::string_view(reinterpret_cast<const char*>(kFile${n}), ${size}), \"${type}\"}},\n")
  math(EXPR n "${n} + 1")
endforeach()
if(n EQUAL 0)
  set(table "    {\"\", {std::string_view(), \"\"}},\n")
endif()
set(text "// Made by embed_assets.cmake from the files of web/; not to be edited.
#include \"assets.h\"

#include <utility>

namespace qrx::host::serve {

namespace {
${arrays}
const std::pair<std::string_view, Asset> kAssets[] = {
${table}};
}  // namespace

const Asset* FindAsset(std::string_view path) {
    if (path.empty()) return nullptr;
    for (const auto& [url, asset] : kAssets) {
        if (url == path) return &asset;
    }
    return nullptr;
}

}  // namespace qrx::host::serve
")
# Unchanged output keeps its time, so nothing is rebuilt for nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
