# Project-wide build settings and the small helpers every module's CMakeLists.txt uses.

option(TARVEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# ThreadSanitizer, for the test programs that start threads; scripts/test.sh builds them apart
# with clang, whose runtime follows a forked child that starts threads (gcc 12's does not).
option(TARVEX_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(TARVEX_SANITIZE AND TARVEX_SANITIZE_THREAD)
  message(FATAL_ERROR "TARVEX_SANITIZE and TARVEX_SANITIZE_THREAD exclude each other: "
                      "ThreadSanitizer cannot run beside AddressSanitizer")
endif()
option(TARVEX_BUILD_TESTS "Build the test suite" ON)
# The environment settings that only the test suite may use: the management CA override through
# ALLOW_OVERRIDE_PXR_CA, the installer's shortened waits (TARVEX_TEST_RETRY_PAUSE_MS,
# TARVEX_TEST_CHUNK_DEADLINE_MS) and the cloud-metadata host (TARVEX_CLOUD_METADATA_HOST). A build
# without this option honours none of them, whatever else it builds; scripts/test.sh turns it on.
option(TARVEX_TEST_SEAMS "Honour the test suite's environment settings (never in a shipped build)" OFF)
if(TARVEX_TEST_SEAMS)
  add_compile_definitions(TARVEX_TEST_SEAMS=1)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
endif()
set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g")
include(TarvexFuzz)

# Source paths in __FILE__ (exception locations, log records) are relative to the tree root,
# whether the compiler is given absolute paths or paths relative to the build folder (as a
# compiler cache with a base directory passes them).
add_compile_options(-Wall -Wextra -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
file(RELATIVE_PATH TARVEX_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" TARVEX_SOURCE_FROM_BUILD "${TARVEX_SOURCE_FROM_BUILD}")
if(TARVEX_SOURCE_FROM_BUILD)
  add_compile_options(-fmacro-prefix-map=${TARVEX_SOURCE_FROM_BUILD}/=)
endif()

if(TARVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TARVEX_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Include roots. No directory is on a global include path: every target below a root gets that
# root as its own include directory (PUBLIC for libraries), so a target sees the headers of
# another module only by linking it. "Common/..." is the shared code (common/modules) and our
# libcommon; "ZylDownloader/..." is under base/modules, "OndraRegistration/..." under
# pxr/modules; "tarvlib/...", "bryndle/...", "tests/..." are written from the tree root.
set(TARVEX_INCLUDE_ROOT_libcommon ${CMAKE_SOURCE_DIR}/libcommon)
set(TARVEX_INCLUDE_ROOT_common ${CMAKE_SOURCE_DIR}/common/modules)
set(TARVEX_INCLUDE_ROOT_base ${CMAKE_SOURCE_DIR}/base/modules)
set(TARVEX_INCLUDE_ROOT_pxr ${CMAKE_SOURCE_DIR}/pxr/modules)

# Gives every target defined in dir the include root of the top folder it lies in.
function(tarvex_set_include_root root dir)
  if(DEFINED TARVEX_INCLUDE_ROOT_${root})
    set(include_root ${TARVEX_INCLUDE_ROOT_${root}})
  else()
    set(include_root ${CMAKE_SOURCE_DIR})
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${include_root})
    elseif(type MATCHES "_LIBRARY$")
      target_include_directories(${target} PUBLIC ${include_root})
    elseif(type STREQUAL "EXECUTABLE")
      target_include_directories(${target} PRIVATE ${include_root})
    endif()
  endforeach()
endfunction()

# Programs find libcommon in ../lib64 beside their bin folder once installed.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib64")
set(TARVEX_TEST_DATA_DIR ${CMAKE_SOURCE_DIR}/tests/data)

# Adds every folder below the given roots that holds a CMakeLists.txt, in a stable order.
function(tarvex_add_modules)
  set(found "")
  foreach(root ${ARGN})
    # "*CMakeLists.txt" also matches the root's own file; every root exists in the tree so
    # that CONFIGURE_DEPENDS notices new module folders below it.
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/*CMakeLists.txt)
    list(APPEND found ${lists})
  endforeach()
  list(SORT found)
  foreach(list_file ${found})
    get_filename_component(dir ${list_file} DIRECTORY)
    # The fuzz targets below tests/fuzz are also wanted in a fuzzing build without the suite.
    if(dir MATCHES "/tests(/|$)" AND NOT TARVEX_BUILD_TESTS
       AND NOT (TARVEX_FUZZ AND dir MATCHES "/tests/fuzz(/|$)"))
      continue()
    endif()
    add_subdirectory(${dir})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${dir})
    string(REGEX REPLACE "/.*" "" root ${relative})
    tarvex_set_include_root(${root} ${dir})
  endforeach()
endfunction()

# tarvex_add_test(NAME name SOURCES ... [LIBS ...])
# One GoogleTest executable, run by ctest from its own build folder.
function(tarvex_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tarvex_test_support GTest::gmock GTest::gtest)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 300)
endfunction()

# Dependencies, found once here so that their imported targets are visible to every module:
# protobuf::libprotobuf, CURL::libcurl, OpenSSL::Crypto/SSL, ZLIB::ZLIB, BZip2::BZip2,
# LibLZMA::LibLZMA, nlohmann_json::nlohmann_json, pugixml::pugixml, log4cplus::log4cplus,
# Boost::locale, Microsoft.GSL::GSL, RapidJSON (headers), Threads::Threads.
find_package(Threads REQUIRED)
find_package(Protobuf REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(pugixml REQUIRED)
find_package(log4cplus REQUIRED)
find_package(Boost REQUIRED COMPONENTS locale)
find_package(Microsoft.GSL REQUIRED)
find_package(RapidJSON REQUIRED)
if(TARVEX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# tarvex_add_proto_library(name INCLUDE_PREFIX prefix PROTOS a.proto ...)
# A static library of the C++ code generated from the folder's schemas; the headers are
# included as "<prefix>/<schema>.pb.h" (below build/generated).
function(tarvex_add_proto_library name)
  cmake_parse_arguments(P "" "INCLUDE_PREFIX" "PROTOS" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/generated/${P_INCLUDE_PREFIX})
  file(MAKE_DIRECTORY ${out})
  add_library(${name} STATIC ${P_PROTOS})
  protobuf_generate(TARGET ${name} LANGUAGE cpp
    IMPORT_DIRS ${CMAKE_CURRENT_SOURCE_DIR} PROTOC_OUT_DIR ${out})
  target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC protobuf::libprotobuf)
  # Generated code is not ours to keep warning-free.
  target_compile_options(${name} PRIVATE -w)
endfunction()
