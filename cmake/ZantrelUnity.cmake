# Unity (batch) compilation: each library and test executable compiles its
# sources in batches, one generated file per batch that includes a few
# sources of one folder. The headers a folder's sources share (the engine's
# are heavy) are then parsed once per batch instead of once per source,
# which more than halves a cold build.
#
# CMake's own UNITY_BUILD is not used: it includes the sources by absolute
# path, so a clone in another folder would miss the compiler cache, and it
# leaves out every source with a property of its own (the tests' data folder
# is one). Here a batch names its sources relative to the checkout, which is
# on every target's include path, and a batch takes the source properties
# its sources share.
#
# Every build of the tree (tests, benchmarks, fuzzing) compiles the same
# batches, so a source that only compiles because a neighbour in its batch
# included a header it forgot is found the same everywhere;
# tools/check-headers compiles every header on its own to find those.
option(ZANTREL_UNITY "Compile sources in batches of a folder (unity build)" ON)
# A folder's sources share their heavy headers (the engine's, the test
# fixtures') and instantiate the same templates, so each batch more parses and
# generates them again: the tests of one folder compiled as one batch took
# 28-37 % less CPU than in batches of eight, a library folder 24-60 % less
# (docs/building.md). A folder with more sources is cut into batches of equal
# size, none larger than the limit. A change to one source recompiles its
# whole batch (a library folder of 35 sources is about 45 s of CPU).
set(ZANTREL_UNITY_LIBRARY_BATCH_SIZE 40 CACHE STRING "Most sources per unity batch of a library")
set(ZANTREL_UNITY_TEST_BATCH_SIZE 40 CACHE STRING "Most sources per unity batch of a test program")

set_property(GLOBAL PROPERTY ZANTREL_UNITY_TARGETS "")

# zantrel_unity_target(<target> [TESTS]): batch the target's sources when the
# tree has been configured (zantrel_unity_finish, at the end of the top-level
# CMakeLists.txt, once every folder has added its sources). TESTS: a test
# program, batched by ZANTREL_UNITY_TEST_BATCH_SIZE.
function(zantrel_unity_target target)
  set_property(GLOBAL APPEND PROPERTY ZANTREL_UNITY_TARGETS ${target})
  if("TESTS" IN_LIST ARGN)
    set_property(TARGET ${target} PROPERTY ZANTREL_UNITY_TESTS ON)
  endif()
endfunction()

# A source joins a batch when it is one of ours, not generated and carries no
# property that needs a compiler call of its own (compile options and
# definitions are not such: sources that have the same ones batch together).
# Sources that cannot share a translation unit with others say so with the
# ZANTREL_UNITY_SKIP property.
function(_zantrel_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_source_dir ${target} SOURCE_DIR)
  if(NOT sources)
    return()
  endif()
  set(groups "")
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${target_source_dir}/${src}")
    endif()
    cmake_path(NORMAL_PATH src)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${src}" NORMALIZE inside)
    if(NOT inside)
      continue()
    endif()
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${src}" NORMALIZE in_build)
    if(in_build)
      continue()
    endif()
    foreach(p GENERATED ZANTREL_UNITY_SKIP COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
              HEADER_FILE_ONLY COMPILE_DEFINITIONS)
      get_source_file_property(v_${p} "${src}" TARGET_DIRECTORY ${target} ${p})
    endforeach()
    if(v_GENERATED OR v_ZANTREL_UNITY_SKIP OR v_COMPILE_FLAGS
       OR v_INCLUDE_DIRECTORIES OR v_HEADER_FILE_ONLY)
      continue()
    endif()
    if(NOT v_COMPILE_DEFINITIONS)
      set(v_COMPILE_DEFINITIONS "")
    endif()
    if(NOT v_COMPILE_OPTIONS)
      set(v_COMPILE_OPTIONS "")
    endif()
    cmake_path(GET src PARENT_PATH dir)
    file(RELATIVE_PATH reldir ${PROJECT_SOURCE_DIR} ${dir})
    # One group per folder, set of definitions and set of options (a folder
    # whose code under test is optimised, for one, batches apart).
    set(key "${reldir}|${v_COMPILE_DEFINITIONS}")
    if(v_COMPILE_OPTIONS)
      string(APPEND key "|${v_COMPILE_OPTIONS}")
    endif()
    string(MD5 key "${key}")
    string(SUBSTRING ${key} 0 8 key)
    string(MAKE_C_IDENTIFIER "${reldir}" name)
    set(group "${name}_${key}")
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(defs_${group} "${v_COMPILE_DEFINITIONS}")
      set(opts_${group} "${v_COMPILE_OPTIONS}")
      set(files_${group} "")
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    list(APPEND files_${group} "${src}|${rel}")
  endforeach()

  set(out_dir ${PROJECT_BINARY_DIR}/unity/${target})
  get_target_property(tests ${target} ZANTREL_UNITY_TESTS)
  foreach(group IN LISTS groups)
    set(entries ${files_${group}})
    list(SORT entries)
    list(LENGTH entries count)
    if(count LESS 2)
      continue()
    endif()
    if(tests)
      set(limit ${ZANTREL_UNITY_TEST_BATCH_SIZE})
    else()
      set(limit ${ZANTREL_UNITY_LIBRARY_BATCH_SIZE})
    endif()
    # As few batches as the limit allows, of equal size.
    math(EXPR batches "(${count} + ${limit} - 1) / ${limit}")
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
    list(GET entries -1 last)
    set(batch 0)
    set(content "")
    set(members "")
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" fields "${entry}")
      list(GET fields 0 abs)
      list(GET fields 1 rel)
      string(APPEND content "#include \"${rel}\"\n")
      list(APPEND members "${abs}")
      list(LENGTH members n)
      if(n EQUAL size OR entry STREQUAL last)
        set(batch_file ${out_dir}/${group}_${batch}.cpp)
        file(CONFIGURE OUTPUT ${batch_file}
          CONTENT "// Generated: a unity batch of ${target} (cmake/ZantrelUnity.cmake).\n${content}"
          @ONLY)
        target_sources(${target} PRIVATE ${batch_file})
        set_source_files_properties(${members} TARGET_DIRECTORY ${target}
          PROPERTIES HEADER_FILE_ONLY ON)
        # A type of one source's anonymous namespace used by another type of
        # that source is fine in a source of its own; in a batch the compiler
        # sees the source as a header and warns.
        set(batch_options ${opts_${group}})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
          list(APPEND batch_options -Wno-subobject-linkage)
        endif()
        if(batch_options)
          set_source_files_properties(${batch_file} TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS "${batch_options}")
        endif()
        if(defs_${group})
          set_source_files_properties(${batch_file} TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_DEFINITIONS "${defs_${group}}")
        endif()
        math(EXPR batch "${batch} + 1")
        set(content "")
        set(members "")
      endif()
    endforeach()
  endforeach()
endfunction()

function(zantrel_unity_finish)
  if(NOT ZANTREL_UNITY)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY ZANTREL_UNITY_TARGETS)
  foreach(target IN LISTS targets)
    _zantrel_unity_batches(${target})
  endforeach()
endfunction()
