# Makes a manual page from its scdoc source, with @PROJECT_VERSION@ replaced
# by the project's version, and a gzip-compressed copy (gzip -9n, as Debian
# installs manual pages) next to it.
#
#   cmake -DSCDOC=... -DSOURCE=x.1.scd -DOUTPUT=x.1 -DPROJECT_VERSION=... -P MakeManPage.cmake

file(READ ${SOURCE} text)
string(CONFIGURE "${text}" text @ONLY)
file(WRITE ${OUTPUT}.scd "${text}")

execute_process(
  COMMAND ${SCDOC}
  INPUT_FILE ${OUTPUT}.scd
  OUTPUT_FILE ${OUTPUT}
  ERROR_VARIABLE error
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "scdoc failed on ${SOURCE}: ${error}")
endif()

execute_process(
  COMMAND gzip -9n
  INPUT_FILE ${OUTPUT}
  OUTPUT_FILE ${OUTPUT}.gz
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.gz)
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
