# Installs BUILD_DIR into STAGE_DIR with cmake --install and runs the staged programs with an
# empty environment, so that libcommon can only come from the stage's lib64 (through the
# programs' RPATH). Run: cmake -DBUILD_DIR=... -DSTAGE_DIR=... -P this file.

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${STAGE_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE_DIR}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

foreach(file bin/ZylDownloader bin/installer bin/ostrelConfigParser lib64/libcommon.so)
  if(NOT EXISTS ${STAGE_DIR}/${file})
    message(FATAL_ERROR "cmake --install did not install ${file}:\n${output}")
  endif()
endforeach()

# Runs a staged program with the given environment and arguments and checks its exit code and
# that its output (standard output and error together, or the named file) holds the text.
function(expect_run program code text)
  cmake_parse_arguments(RUN "" "LOG" "ENV;ARGS" ${ARGN})
  execute_process(
    COMMAND env -i PATH=/usr/bin:/bin ${RUN_ENV} ${STAGE_DIR}/bin/${program} ${RUN_ARGS}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result STREQUAL "${code}")
    message(FATAL_ERROR "staged ${program} ${RUN_ARGS} exited with ${result}, expected ${code}:\n${output}")
  endif()
  if(RUN_LOG)
    file(READ ${RUN_LOG} output)
  endif()
  string(FIND "${output}" "${text}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "staged ${program} ${RUN_ARGS} did not say \"${text}\":\n${output}")
  endif()
endfunction()

foreach(program ZylDownloader installer)
  execute_process(COMMAND ldd ${STAGE_DIR}/bin/${program} OUTPUT_VARIABLE libraries)
  string(FIND "${libraries}" "libcommon.so => ${STAGE_DIR}/bin/../lib64/libcommon.so" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "staged ${program} does not take libcommon from the stage's lib64:\n${libraries}")
  endif()
endforeach()

expect_run(ostrelConfigParser 2 "")
expect_run(installer 40 "Expecting a filename as an argument but none supplied")
file(MAKE_DIRECTORY ${STAGE_DIR}/root/var/lock)
expect_run(ZylDownloader 255 "Error, invalid command line arguments. Usage: ZYLDownloader inputpath outputpath"
  ENV TARVEX_INSTALL=${STAGE_DIR}/root ARGS only-one LOG ${STAGE_DIR}/root/logs/base/zyldownloader.log)

file(REMOVE_RECURSE ${STAGE_DIR})
