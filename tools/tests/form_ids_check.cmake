# Configures the project of tests/data/form_ids with a table of form lists:
# distinct ids configure and are embedded under their numbers; an id listed
# twice, in one call or in two, however written, fails with a message that
# names it. Run with cmake -P, -DGENERATOR and -DMAKE_PROGRAM of the build;
# fails with a message on a mismatch.
cmake_minimum_required(VERSION 3.25)
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(project "${CMAKE_CURRENT_LIST_DIR}/data/form_ids")
set(work "${CMAKE_CURRENT_BINARY_DIR}/form_ids_check")

# name | first call's forms | second call's forms (none: no second call) |
# ok, or a pattern of the error; the lists' items are separated by commas.
set(cases
  "distinct|5,form.txt,6,form.txt|7,form.txt|ok"
  "twice_in_one_call|5,form.txt,5,form.txt||form id 5 is listed twice"
  "twice_in_two_calls|5,form.txt|6,form.txt,5,form.txt|form id 5 is listed twice"
  "written_two_ways|49,form.txt|049,form.txt|form id 49 is listed twice"
  "not_a_number|0x31,form.txt||form id \"0x31\" .* is not a resource id")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 first)
  list(GET fields 2 second)
  list(GET fields 3 expected)
  string(REPLACE "," ";" first "${first}")
  string(REPLACE "," ";" second "${second}")
  file(REMOVE_RECURSE "${work}/${name}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${work}/${name}" -G "${GENERATOR}"
      "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DZANTREL_SOURCE_DIR=${root}"
      "-DFIRST=${first}" "-DSECOND=${second}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${name}: configuring failed:\n${error}")
    endif()
    foreach(id 5 6 7)
      if(NOT output MATCHES "embedded FRM #${id}\n")
        message(FATAL_ERROR "${name}: form ${id} is not embedded:\n${output}")
      endif()
    endforeach()
  else()
    if(result EQUAL 0)
      message(FATAL_ERROR "${name}: configured without an error")
    endif()
    string(REGEX REPLACE "[ \n]+" " " error_line "${error}")
    if(NOT error_line MATCHES "${expected}")
      message(FATAL_ERROR "${name}: the error does not say \"${expected}\":\n${error}")
    endif()
  endif()
endforeach()
