# Shared compile settings and the helpers every folder uses.
include(${CMAKE_CURRENT_LIST_DIR}/ZantrelUnity.cmake)

add_library(zantrel_options INTERFACE)
add_library(Zantrel::options ALIAS zantrel_options)
target_compile_options(zantrel_options INTERFACE -Wall -Wextra -mcx16)
# Release code in sections of a function or object each, so that a program
# linked with --gc-sections (bench_render_midi) leaves out what it never
# calls; the code itself is the same.
target_compile_options(zantrel_options INTERFACE $<$<CONFIG:Release>:-ffunction-sections -fdata-sections>)
# g++ 12 reports overlapping copies inside its own std::string concatenation
# once inlined at -O2 and above (a known false positive of that release);
# it says nothing about our code, so it is turned off there only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zantrel_options INTERFACE -Wno-restrict)
endif()
# The fuzzing build (fuzz/, tools/fuzz) compiles every library for libFuzzer's
# coverage feedback, with the same sanitizers as the test build. It is a clang
# build, and clang warns where g++ does not: its warnings are shown, never
# turned into errors (the g++ build keeps them at zero).
if(ZANTREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZANTREL_FUZZ needs clang (CC=clang CXX=clang++); tools/fuzz sets it up")
  endif()
  if(ZANTREL_WERROR)
    message(STATUS "ZANTREL_FUZZ: warnings are not errors in the clang build")
    set(ZANTREL_WERROR OFF)
  endif()
  target_compile_options(zantrel_options INTERFACE -fsanitize=fuzzer-no-link)
  set(ZANTREL_SANITIZE ON)
endif()
if(ZANTREL_WERROR)
  target_compile_options(zantrel_options INTERFACE -Werror)
endif()
if(ZANTREL_SANITIZE)
  # Test code (ZANTREL_TEST_CODE on the test programs and their support
  # library) leaves out three of the undefined-behaviour checks: the dynamic
  # type, alignment and null checks of every member access made the long
  # assertion bodies a fifth slower to compile, and such faults in a test
  # end in a crash the address sanitizer reports anyway. The code under test
  # keeps every check, and the arithmetic checks stay on everywhere.
  target_compile_options(zantrel_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
    $<$<BOOL:$<TARGET_PROPERTY:ZANTREL_TEST_CODE>>:-fno-sanitize=vptr,alignment,null>)
  target_link_options(zantrel_options INTERFACE -fsanitize=address,undefined)
endif()
# The test build with clang (tools/test's default, docs/building.md).
# Its sanitizer runtime is shared, as g++'s is: shared objects we build
# (morvex64.so, the test drivers) are then linked with every symbol resolved
# and share the one runtime of the program that loads them. The fuzzing build
# keeps clang's own static runtime.
if(ZANTREL_SANITIZE AND NOT ZANTREL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
    OUTPUT_VARIABLE clang_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  cmake_path(GET clang_asan_runtime PARENT_PATH clang_runtime_dir)
  target_link_options(zantrel_options INTERFACE -shared-libsan "LINKER:-rpath,${clang_runtime_dir}")
  # Executables position-dependent: a sanitized test program carries millions
  # of relative relocations (vtables, string tables, the sanitizer's globals)
  # that the dynamic linker would apply at every start, and the tests start
  # over a thousand of them (each suite and each run of the program). Shared
  # objects stay position-independent.
  target_link_options(zantrel_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  # Warnings clang has in -Wall and g++ has not: a struct declared elsewhere as
  # a class, and a virtual function that hides an overload of its base (the
  # toolkit's refresh and resize families do so on purpose). The g++ build
  # keeps the project's warning set; this one keeps the same set.
  target_compile_options(zantrel_options INTERFACE -Wno-mismatched-tags -Wno-overloaded-virtual)
  # Without its time stamp the tests' precompiled header can be cached, and so
  # can every source that includes it.
  target_compile_options(zantrel_options INTERFACE "SHELL:-Xclang -fno-pch-timestamp")
endif()
# ThreadSanitizer, for the long concurrency stress runs (docs/testing.md). It cannot be
# combined with the AddressSanitizer configuration.
option(ZANTREL_TSAN "Build with ThreadSanitizer" OFF)
if(ZANTREL_TSAN)
  if(ZANTREL_SANITIZE)
    message(FATAL_ERROR "ZANTREL_TSAN and ZANTREL_SANITIZE cannot be combined")
  endif()
  target_compile_options(zantrel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zantrel_options INTERFACE -fsanitize=thread)
endif()
# The mold linker links the sanitized test programs several times faster than
# the default one; where it is missing the default linker is used. A program
# with the property ZANTREL_DEFAULT_LINKER set keeps the default linker.
option(ZANTREL_MOLD "Link with mold when it is installed" ON)
find_program(ZANTREL_MOLD_PROGRAM mold)
if(ZANTREL_MOLD AND ZANTREL_MOLD_PROGRAM AND (CMAKE_CXX_COMPILER_ID STREQUAL "Clang"
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)))
  target_link_options(zantrel_options INTERFACE
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZANTREL_DEFAULT_LINKER>>>:-fuse-ld=mold>)
endif()
target_include_directories(zantrel_options INTERFACE
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/sources/libs
  ${PROJECT_BINARY_DIR}/generated)

# zantrel_library(<name> [SOURCES ...] [EXCLUDE ...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# One static library per folder. Every *.cpp directly in the folder is part of
# it; generated sources can be appended with SOURCES. EXCLUDE names sources of
# the folder that are not (a program's main.cpp beside its library).
function(zantrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXCLUDE;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM globbed ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT globbed AND NOT ARG_SOURCES)
    # A folder whose first sources are still to come.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "")
    list(APPEND globbed ${empty})
  endif()
  add_library(${name} STATIC ${globbed} ${ARG_SOURCES})
  add_library(Zantrel::${name} ALIAS ${name})
  set_property(GLOBAL APPEND PROPERTY ZANTREL_LIBRARIES ${name})
  zantrel_unity_target(${name})
  target_link_libraries(${name} PUBLIC zantrel_options ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# zantrel_tests(<name> DEPS ...)
# One GoogleTest executable per folder, built from tests/*.cpp.
# The tests' own code is built without optimisation in Debug builds: test
# bodies are long runs of assertion macros that the optimiser and the
# sanitizers together make slow to compile (about a third of the build), and
# they run in moments either way. The code under test keeps the build's level.
# The precompiled header's owner (testsupport) uses the same flags.
set(ZANTREL_TEST_CODE_OPTIONS $<$<CONFIG:Debug>:-O0>)

# Code under test whose suites spend most of their time in it, unoptimised,
# with clang's -O0 (tools/test's default): compiled at -O1 in Debug builds
# (g++'s -Og is optimised already). A source list takes it with
#   set_source_files_properties(... TARGET_DIRECTORY <target>
#     PROPERTIES COMPILE_OPTIONS "${ZANTREL_HOT_CODE_OPTIONS}")
# and its sources then batch apart from the rest of their folder. Take it only
# where a suite's time saved outweighs the compile time it costs
# (docs/building.md).
set(ZANTREL_HOT_CODE_OPTIONS $<$<AND:$<CONFIG:Debug>,$<CXX_COMPILER_ID:Clang>>:-O1>)

# Each test source finds its own folder's tests/data through
# ZANTREL_TEST_DATA_SUBDIR, set per source because folders that share an
# executable have data folders of their own. Relative to the source tree, so
# the compile flags are the same in every clone (zt::testDataDir() puts the
# root in front at run time).
function(zantrel_test_data_dir name)
  file(RELATIVE_PATH data_subdir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${name} APPEND PROPERTY
    COMPILE_DEFINITIONS ZANTREL_TEST_DATA_SUBDIR="${data_subdir}")
endfunction()

function(zantrel_tests name)
  if(NOT ZANTREL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT globbed AND NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${globbed} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zantrel_testsupport GTest::gtest GTest::gmock)
  target_precompile_headers(${name} REUSE_FROM zantrel_testsupport)
  # The shared precompiled header has default visibility, and clang takes it
  # only into sources compiled so (a folder may hide its libraries' symbols).
  get_target_property(visibility ${name} CXX_VISIBILITY_PRESET)
  if(visibility)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  endif()
  target_compile_options(${name} PRIVATE ${ZANTREL_TEST_CODE_OPTIONS})
  set_target_properties(${name} PROPERTIES ZANTREL_TEST_CODE ON)
  zantrel_test_data_dir(${name} ${globbed})
  zantrel_unity_target(${name} TESTS)
  # One CTest test per GoogleTest suite, listed just before the tests run
  # (cmake/ZantrelSuiteDiscovery.cmake says why not one per test).
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS \"$<TARGET_FILE:${name}>\")
  if(NOT EXISTS \"${suites_file}\" OR
     NOT \"${suites_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${name}>\" OR
     NOT \"${suites_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/ZantrelSuiteDiscovery.cmake\")
    zantrel_discover_suites(\"$<TARGET_FILE:${name}>\" \"${suites_file}\" 900)
  endif()
  include(\"${suites_file}\")
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# zantrel_join_tests(<name>)
# A small folder's tests join the executable of a neighbouring folder (made
# earlier by zantrel_tests), so that a new folder does not add a link of the
# whole engine to the build.
function(zantrel_join_tests name)
  if(NOT ZANTREL_TESTS)
    return()
  endif()
  file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT globbed)
    return()
  endif()
  target_sources(${name} PRIVATE ${globbed})
  zantrel_test_data_dir(${name} ${globbed})
endfunction()
