# Makes the source that embeds `report`'s page assets (cli/src/report/Assets.h):
# uPlot's script, style and licence from its npm package, the page's own
# script and style, and the SHA-256 of each script and style, in base64, for
# the page's Content-Security-Policy.
#
#   cmake -DUPLOT_DIR=node_modules/uplot -DPAGE_SCRIPT=page.js -DPAGE_STYLE=page.css
#         -DOUTPUT=ReportAssets.cpp -P EmbedReportAssets.cmake

cmake_minimum_required(VERSION 3.25)

# The bytes of `file` as the initializer of an unsigned char array.
function(varnock_bytes out file)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A line break every 24 bytes keeps the source readable by tools.
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# The base64 text of the bytes written in hexadecimal in `hex`.
function(varnock_hex_to_base64 out hex)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" size)
  set(text "")
  set(at 0)
  while(at LESS size)
    string(SUBSTRING "${hex}" ${at} 6 group)
    string(LENGTH "${group}" digits)
    set(padded "${group}000000")
    string(SUBSTRING "${padded}" 0 6 padded)
    math(EXPR value "0x${padded}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 char)
      string(APPEND text "${char}")
    endforeach()
    if(digits EQUAL 2)
      string(REGEX REPLACE "..$" "==" text "${text}")
    elseif(digits EQUAL 4)
      string(REGEX REPLACE ".$" "=" text "${text}")
    endif()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(varnock_csp_hash out file)
  file(SHA256 "${file}" hex)
  varnock_hex_to_base64(base64 "${hex}")
  set(${out} "'sha256-${base64}'" PARENT_SCOPE)
endfunction()

file(READ "${UPLOT_DIR}/package.json" manifest)
string(JSON uplot_version GET "${manifest}" version)

set(parts
  kUplotScript "${UPLOT_DIR}/dist/uPlot.iife.min.js"
  kUplotStyle "${UPLOT_DIR}/dist/uPlot.min.css"
  kUplotLicense "${UPLOT_DIR}/LICENSE"
  kPageScript "${PAGE_SCRIPT}"
  kPageStyle "${PAGE_STYLE}")
set(source "// Made by cli/cmake/EmbedReportAssets.cmake: do not edit.\n\n")
string(APPEND source "#include \"report/Assets.h\"\n\nnamespace varnock::cli::report::assets {\n\n")
string(APPEND source "namespace {\n\n")
list(LENGTH parts count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 2)
  math(EXPR next "${at} + 1")
  list(GET parts ${at} name)
  list(GET parts ${next} file)
  varnock_bytes(bytes "${file}")
  string(APPEND source "const unsigned char ${name}Bytes[] = {\n${bytes}\n};\n\n")
endforeach()
string(APPEND source "std::string_view View(const unsigned char* bytes, std::size_t size) {\n")
string(APPEND source "    return {reinterpret_cast<const char*>(bytes), size};\n}\n\n")
string(APPEND source "}  // namespace\n\n")
foreach(at RANGE 0 ${last} 2)
  list(GET parts ${at} name)
  string(APPEND source "const std::string_view ${name} = View(${name}Bytes, sizeof ${name}Bytes);\n")
endforeach()
varnock_csp_hash(uplot_script_hash "${UPLOT_DIR}/dist/uPlot.iife.min.js")
varnock_csp_hash(page_script_hash "${PAGE_SCRIPT}")
varnock_csp_hash(uplot_style_hash "${UPLOT_DIR}/dist/uPlot.min.css")
varnock_csp_hash(page_style_hash "${PAGE_STYLE}")
string(APPEND source "const std::string_view kUplotVersion = \"${uplot_version}\";\n")
string(APPEND source
  "const std::string_view kScriptHashes = \"${uplot_script_hash} ${page_script_hash}\";\n")
string(APPEND source
  "const std::string_view kStyleHashes = \"${uplot_style_hash} ${page_style_hash}\";\n")
string(APPEND source "\n}  // namespace varnock::cli::report::assets\n")

# Written only when it changed, so that nothing is rebuilt for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
