# libFuzzer targets. They are built only in a clang build configured with -DTARVEX_FUZZ=ON
# (scripts/fuzz.sh makes one in build-fuzz); elsewhere tarvex_add_fuzzer does nothing, so the
# targets' folders cost the ordinary build nothing.

option(TARVEX_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(TARVEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARVEX_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Every library the targets link is instrumented for coverage and checked by the sanitizers;
  # only the targets themselves link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined
                      -fsanitize-ignorelist=${CMAKE_SOURCE_DIR}/tests/fuzz/sanitizer-ignorelist.txt)
  add_link_options(-fsanitize=address,undefined)
  # Line tables are enough for the sanitizers' stack traces and keep the second build cheap.
  set(CMAKE_C_FLAGS_DEBUG "-O1 -gline-tables-only")
  set(CMAKE_CXX_FLAGS_DEBUG "-O1 -gline-tables-only")
  add_custom_target(fuzzers)
endif()

# tarvex_add_fuzzer(NAME name SOURCES ... [LIBS ...])
# One libFuzzer program. Its seed corpus is the folder corpus/<name> beside its CMakeLists.txt,
# and a dictionary <name>.dict there is used when it exists.
function(tarvex_add_fuzzer)
  if(NOT TARVEX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${F_NAME})
  set_property(GLOBAL APPEND PROPERTY TARVEX_FUZZERS
    "${F_NAME} $<TARGET_FILE:${F_NAME}> ${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

# Writes build/fuzzers.txt: one line "name program source-folder" per target, for scripts/fuzz.sh.
function(tarvex_write_fuzzer_list)
  if(NOT TARVEX_FUZZ)
    return()
  endif()
  get_property(fuzzers GLOBAL PROPERTY TARVEX_FUZZERS)
  list(JOIN fuzzers "\n" lines)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${lines}\n")
endfunction()
