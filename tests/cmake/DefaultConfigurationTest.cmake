# Configures the source tree into WORK_DIR with -DCMAKE_BUILD_TYPE=Release and no other option,
# then checks that nothing of the test seams is in it: the option is off, no compile command
# defines TARVEX_TEST_SEAMS and the sources that hold the seams get no TARVEX_TEST_ definition.
# Run: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P this file.

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the default configuration failed:\n${output}")
endif()

file(STRINGS ${WORK_DIR}/CMakeCache.txt option REGEX "^TARVEX_TEST_SEAMS:")
if(NOT option STREQUAL "TARVEX_TEST_SEAMS:BOOL=OFF")
  message(FATAL_ERROR "the default configuration has ${option}")
endif()

# compile_commands.json holds one entry per source: a "command" line, then its "file" line.
# The sources that hold the seams must be compiled, and without any TARVEX_TEST_ definition
# (BuildWithoutTestSeamsTest compiles them once more, with -UTARVEX_TEST_SEAMS: not a product
# command); no command at all may define TARVEX_TEST_SEAMS.
set(seam_sources OndraRegistrationMain/CommandLineOptions.cpp OndraRegistrationMain/RetryTiming.cpp
                 PlatformUtilsImpl/CloudMetadataEndpoints.cpp)
set(checked "")
# Made a cmake list of lines: ";" and the brackets (which would join list elements) are
# replaced first; the checks below do not look for them.
file(READ ${WORK_DIR}/compile_commands.json text)
string(REPLACE ";" "," text "${text}")
string(REPLACE "[" "(" text "${text}")
string(REPLACE "]" ")" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *\"command\": ")
    set(command "${line}")
    if(command MATCHES "-DTARVEX_TEST_SEAMS")
      message(FATAL_ERROR "the default configuration compiles with the test seams:\n${command}")
    endif()
  elseif(line MATCHES "^ *\"file\": \".*/(OndraRegistrationMain/[A-Za-z]+\\.cpp|PlatformUtilsImpl/[A-Za-z]+\\.cpp)\"")
    set(source "${CMAKE_MATCH_1}")
    if(source IN_LIST seam_sources AND NOT command MATCHES "-UTARVEX_TEST_SEAMS")
      if(command MATCHES "-DTARVEX_TEST_")
        message(FATAL_ERROR "the default configuration compiles ${source} with a test definition:\n${command}")
      endif()
      list(APPEND checked ${source})
    endif()
  endif()
endforeach()
foreach(source IN LISTS seam_sources)
  if(NOT source IN_LIST checked)
    message(FATAL_ERROR "no product compile command for ${source} in the default configuration")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
