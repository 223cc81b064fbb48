# Runs zarvns-host on a script and compares its whole transcript with the
# checked-in one: standard output, then standard error and the exit status
# when there are any. A line "# options: ..." in the script adds options (run
# in the script's folder, so relative paths name files beside it). With ZARV_UPDATE_GOLDEN=1 in the environment the
# transcript is written to the expected file instead.
#   -DHOST=zarvns-host -DSCRIPT=file.cmds -DEXPECTED=file.out -DJSON=ON|OFF [-DDIRECTORY=file.ldif]
#   [-DOPTIONS="--stable ..."]
set(flags)
if(JSON)
  list(APPEND flags --json)
endif()
if(DIRECTORY)
  list(APPEND flags --directory ${DIRECTORY})
endif()
if(OPTIONS)
  separate_arguments(more UNIX_COMMAND "${OPTIONS}")
  list(APPEND flags ${more})
endif()
file(STRINGS ${SCRIPT} options REGEX "^# options:")
foreach(line ${options})
  string(REGEX REPLACE "^# options: *" "" line "${line}")
  separate_arguments(more UNIX_COMMAND "${line}")
  list(APPEND flags ${more})
endforeach()
get_filename_component(script_dir ${SCRIPT} DIRECTORY)
execute_process(COMMAND ${HOST} ${flags}
  INPUT_FILE ${SCRIPT} WORKING_DIRECTORY ${script_dir}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(transcript "${out}")
if(NOT err STREQUAL "")
  string(APPEND transcript "--- stderr\n${err}")
endif()
if(NOT rc EQUAL 0)
  string(APPEND transcript "--- exit ${rc}\n")
endif()
if("$ENV{ZARV_UPDATE_GOLDEN}" STREQUAL "1")
  file(WRITE ${EXPECTED} "${transcript}")
  return()
endif()
file(READ ${EXPECTED} expected)
if(NOT transcript STREQUAL expected)
  get_filename_component(name ${EXPECTED} NAME)
  set(actual ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual)
  file(WRITE ${actual} "${transcript}")
  execute_process(COMMAND diff -u ${EXPECTED} ${actual})
  message(FATAL_ERROR "transcript differs from ${EXPECTED} (actual: ${actual}; "
                      "ZARV_UPDATE_GOLDEN=1 rewrites it)")
endif()
