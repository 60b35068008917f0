# Configures, builds and runs the embedding project in BINARY_DIR.
foreach(step IN ITEMS configure build run)
  if(step STREQUAL "configure")
    set(command ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/embedding -B ${BINARY_DIR}
        -DVARNOCK_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
        -DCMAKE_BUILD_TYPE=Release)
  elseif(step STREQUAL "build")
    set(command ${CMAKE_COMMAND} --build ${BINARY_DIR} -j 2)
  else()
    set(command ${BINARY_DIR}/embedding_check)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "embedding ${step} failed:\n${output}")
  endif()
endforeach()
message(STATUS "${output}")
