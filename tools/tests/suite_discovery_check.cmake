# Registers the suites of a stand-in GoogleTest program as CTest would, then
# reads the end of GoogleTest's output for each outcome through the skip
# pattern the registration set: only a suite whose every test skipped may
# read as skipped. Run with cmake -P; fails with a message on a mismatch.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ZantrelSuiteDiscovery.cmake)

set(work "${CMAKE_CURRENT_BINARY_DIR}/suite_discovery_check")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/listing.sh" "#!/bin/sh\nprintf 'Audio.\\n  plays\\n'\n")
file(CHMOD "${work}/listing.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
zantrel_discover_suites("${work}/listing.sh" "${work}/suites.cmake" 60)

# Script mode has no test commands: capture what the generated file sets.
function(add_test)
endfunction()
function(set_tests_properties name)
  cmake_parse_arguments(P "" "SKIP_REGULAR_EXPRESSION;TIMEOUT" "" ${ARGN})
  set(skip_pattern "${P_SKIP_REGULAR_EXPRESSION}" PARENT_SCOPE)
endfunction()
include("${work}/suites.cmake")
if(NOT skip_pattern)
  message(FATAL_ERROR "the registered suite has no skip pattern")
endif()

set(all_skipped "[==========] 2 tests from 1 test suite ran. (3 ms total)\n[  PASSED  ] 0 tests.\n[  SKIPPED ] 2 tests, listed below:\n[  SKIPPED ] Audio.plays\n[  SKIPPED ] Audio.records\n")
set(all_skipped_disabled "[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] Audio.plays\n\n  YOU HAVE 1 DISABLED TEST\n\n")
set(all_failed "[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Audio.plays\n\n 1 FAILED TEST\n")
set(skipped_and_failed "[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] Audio.plays\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Audio.records\n\n 1 FAILED TEST\n")
set(some_passed "[  PASSED  ] 1 test.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] Audio.records\n")
foreach(case all_skipped all_skipped_disabled)
  if(NOT "${${case}}" MATCHES "${skip_pattern}")
    message(FATAL_ERROR "${case}: a suite whose every test skipped does not read as skipped")
  endif()
endforeach()
foreach(case all_failed skipped_and_failed some_passed)
  if("${${case}}" MATCHES "${skip_pattern}")
    message(FATAL_ERROR "${case}: reads as skipped")
  endif()
endforeach()
