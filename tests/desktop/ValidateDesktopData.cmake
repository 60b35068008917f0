# Checks the desktop entry and the AppStream metainfo the way the desktop and
# the software centres read them. Any error or warning fails; so does a
# missing validator, which would otherwise let a broken file through.
#
#   cmake -DDESKTOP_FILE=... -DMETAINFO_FILE=... -P ValidateDesktopData.cmake

set(failed FALSE)

function(varnock_require_tool var program package)
  find_program(${var} ${program})
  if(NOT ${var})
    message(FATAL_ERROR
      "${program} is not installed, so ${DESKTOP_FILE} and ${METAINFO_FILE} "
      "cannot be checked: install the Debian package ${package} "
      "(scripts/test.sh does).")
  endif()
endfunction()

varnock_require_tool(DESKTOP_FILE_VALIDATE desktop-file-validate desktop-file-utils)
varnock_require_tool(APPSTREAMCLI appstreamcli appstream)

# desktop-file-validate exits 0 on warnings and hints, printing them: any
# output at all is a finding.
execute_process(
  COMMAND ${DESKTOP_FILE_VALIDATE} ${DESKTOP_FILE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
message("desktop-file-validate ${DESKTOP_FILE}: exit ${result}\n${output}")
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
  set(failed TRUE)
endif()

# appstreamcli fails on errors and warnings itself; its info and pedantic
# notes are shown but do not fail. The E:/W: check guards against a version
# that reports a warning with success.
execute_process(
  COMMAND ${APPSTREAMCLI} validate --no-net --no-color ${METAINFO_FILE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
message("appstreamcli validate --no-net ${METAINFO_FILE}: exit ${result}\n${output}")
if(NOT result EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
  set(failed TRUE)
endif()

if(failed)
  message(FATAL_ERROR "The desktop entry or the metainfo has errors or warnings (above).")
endif()
