# Writes the build text "YYYY-MM-DD · <7-character commit id>" into OUTPUT (a C++ header), replacing the
# file only when the text changed. Run at every build: cmake -DSOURCE_DIR=... -DOUTPUT=... -P build_text.cmake
# The date is the build's UTC date (SOURCE_DATE_EPOCH when set); outside a git checkout the id is "unknown".
string(TIMESTAMP build_date "%Y-%m-%d" UTC)
set(commit "unknown")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE id RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND id MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${id}" 0 7 commit)
  endif()
endif()
set(text "#pragma once\n// Generated at build time by scripts/build_text.cmake.\nnamespace shell::bridge {\ninline constexpr char BUILD_TEXT[] = \"${build_date} \\u00b7 ${commit}\";\n}\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
