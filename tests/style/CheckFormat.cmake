# Fails when a C++ source of the project is not formatted as .clang-format
# says: clang-format --dry-run -Werror over every .h, .cpp and .h.in file.
#   cmake -DSOURCE_DIR=... -DCLANG_FORMAT=... -P CheckFormat.cmake
set(globs)
foreach(dir IN ITEMS app bench cli core fuzz tests window)
  list(APPEND globs ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h.in)
endforeach()
file(GLOB_RECURSE sources LIST_DIRECTORIES false ${globs})
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()
execute_process(
  COMMAND ${CLANG_FORMAT} --style=file --dry-run -Werror ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "clang-format: the files above differ from .clang-format; "
                      "run clang-format -i on them")
endif()
message(STATUS "${count} sources formatted as .clang-format says")
