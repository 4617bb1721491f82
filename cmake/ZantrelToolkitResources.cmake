# zantrel_add_toolkit_resources(<target>
#     [FORMS <id> <form.txt> ...]
#     [PICTURE_MAPS <id> <map.txt> ...]
#     [FONT_MAPS <id> <map.txt> ...])
#
# Compiles the toolkit's text resources (cmake/toolkit_resources.py says how
# they are written) at build time and embeds them with zantrel_add_resources:
# each form as ("FRM", id), each picture map as ("PM", id) with every picture
# it names as ("PICTURE", file name), each font map as ("FM", id) with every
# face it names as ("TTFd", file name). The files a map names are listed when
# CMake configures; editing a map configures again. Form ids are decimal
# numbers up to 65535 (as resource ids are), and each may be listed once per
# target over all its calls: a second listing is a configure error, so that
# two forms cannot both claim an id.
find_program(ZANTREL_PYTHON3 NAMES python3 REQUIRED)
set(ZANTREL_TOOLKIT_COMPILER ${CMAKE_CURRENT_LIST_DIR}/toolkit_resources.py CACHE INTERNAL "The toolkit resource compiler")

# Records that <target> has form <id> from <text>; fails configuring when it
# has that id already.
function(_zantrel_claim_form_id target id text)
  if(NOT id MATCHES "^[0-9]+$" OR id GREATER 65535)
    message(FATAL_ERROR "zantrel_add_toolkit_resources(${target}): form id \"${id}\" (${text}) "
      "is not a resource id (a decimal number up to 65535)")
  endif()
  math(EXPR number "${id}")
  get_property(claimed GLOBAL PROPERTY ZANTREL_FORM_IDS_${target})
  foreach(entry IN LISTS claimed)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 other_id)
    list(GET fields 1 other_text)
    if(other_id EQUAL number)
      message(FATAL_ERROR "zantrel_add_toolkit_resources(${target}): form id ${number} is listed twice, "
        "for ${other_text} and ${text}; every form needs an id of its own")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZANTREL_FORM_IDS_${target} "${number}|${text}")
endfunction()

function(zantrel_add_toolkit_resources target)
  cmake_parse_arguments(ARG "" "" "FORMS;PICTURE_MAPS;FONT_MAPS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_toolkit)
  file(MAKE_DIRECTORY ${out_dir})
  set(files)
  set(embedded)
  foreach(kind IN ITEMS FORMS PICTURE_MAPS FONT_MAPS)
    if(kind STREQUAL "FORMS")
      set(command form)
      set(type FRM)
    elseif(kind STREQUAL "PICTURE_MAPS")
      set(command picturemap)
      set(type PM)
    else()
      set(command fontmap)
      set(type FM)
    endif()
    set(list ${ARG_${kind}})
    while(list)
      list(POP_FRONT list id text)
      if(command STREQUAL "form")
        _zantrel_claim_form_id(${target} "${id}" "${text}")
        math(EXPR id "${id}")
      endif()
      get_filename_component(text ${text} ABSOLUTE)
      set(out ${out_dir}/${type}_${id}.bin)
      add_custom_command(OUTPUT ${out}
        COMMAND ${ZANTREL_PYTHON3} ${ZANTREL_TOOLKIT_COMPILER} ${command} ${text} ${out}
        DEPENDS ${text} ${ZANTREL_TOOLKIT_COMPILER}
        COMMENT "Compiling ${type} ${id} from ${text}"
        VERBATIM)
      list(APPEND files ${type} "#${id}" ${out})
      if(NOT command STREQUAL "form")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${text})
        execute_process(COMMAND ${ZANTREL_PYTHON3} ${ZANTREL_TOOLKIT_COMPILER} files ${command} ${text}
          OUTPUT_VARIABLE listed RESULT_VARIABLE result ERROR_VARIABLE error)
        if(NOT result EQUAL 0)
          message(FATAL_ERROR "${text}: ${error}")
        endif()
        string(REGEX MATCHALL "[^\n]+" lines "${listed}")
        foreach(line IN LISTS lines)
          string(REPLACE "|" ";" fields "${line}")
          list(GET fields 0 file_type)
          list(GET fields 1 file_name)
          list(GET fields 2 file_path)
          # A file two maps share is embedded once.
          if(NOT "${file_type}/${file_name}" IN_LIST embedded)
            list(APPEND embedded "${file_type}/${file_name}")
            list(APPEND files ${file_type} ${file_name} ${file_path})
          endif()
        endforeach()
      endif()
    endwhile()
  endforeach()
  zantrel_add_resources(${target} FILES ${files})
endfunction()
