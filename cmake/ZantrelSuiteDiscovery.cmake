# Run by CTest before the tests (see zantrel_tests): lists the test suites of
# one GoogleTest executable and registers one CTest test per suite, named
# "<Suite>.*" and run with --gtest_filter=<Suite>.*.
#
# One process per suite rather than per test: every start of a sanitized test
# executable pays for relocation and sanitizer set-up, which over a thousand
# tests costs minutes on a two-core machine. `ctest -R '^(Suite)\.'` still
# selects a suite; to run a single test, run the executable with
# --gtest_filter.
#
# Inputs: EXECUTABLE, SUITES_FILE (written here, then included), TIMEOUT.
function(zantrel_discover_suites executable suites_file timeout)
  execute_process(
    COMMAND "${executable}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 120)
  get_filename_component(name "${executable}" NAME)
  if(NOT status EQUAL 0)
    string(REPLACE "]=]" "] =]" errors "${errors}")
    file(WRITE "${suites_file}"
      "add_test([=[${name}_cannot_list_its_tests]=] \"${executable}\" --gtest_list_tests)\n"
      "message(WARNING [=[${name} --gtest_list_tests failed (${status}): ${errors}]=])\n")
    return()
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  # A suite whose every test skips (no sound card, no display) reports
  # "Skipped"; the pattern must end the output with the list of skipped tests,
  # since GoogleTest also prints "[  PASSED  ] 0 tests." when every test fails,
  # and a failure must never read as a skip. Written as it stands into the
  # quoted argument of the generated file.
  set(skip_pattern [=["\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*[^[]*$"]=])
  set(content "")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with "." (a typed suite
    # adds "  # TypeParam = ..."); test lines are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND content
        "add_test([=[${suite}.*]=] \"${executable}\" [=[--gtest_filter=${suite}.*]=])\n"
        "set_tests_properties([=[${suite}.*]=] PROPERTIES TIMEOUT ${timeout}"
        " SKIP_REGULAR_EXPRESSION ${skip_pattern})\n")
    endif()
  endforeach()
  file(WRITE "${suites_file}" "${content}")
endfunction()
