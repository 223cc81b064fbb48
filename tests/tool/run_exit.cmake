# Runs zarvns-host once and checks its exit status, and optionally what its
# standard output shows and does not show.
#   -DHOST=zarvns-host -DARGS=a|b|c -DEXIT=N [-DLINES=line1|line2] [-DSHOWS=regex]
#   [-DHIDES=regex] [-DWORK=dir] [-DNAME=test]
# A script goes to a file of the test's own name: tests run in parallel, and two may give the
# same lines.
string(REPLACE "|" ";" args "${ARGS}")
set(input)
if(DEFINED LINES)
  string(REPLACE "|" "\n" text "${LINES}")
  set(script ${WORK}/exit-${NAME}.cmds)
  file(WRITE ${script} "${text}\n")
  set(input INPUT_FILE ${script})
endif()
execute_process(COMMAND ${HOST} ${args} ${input}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL EXIT)
  message(FATAL_ERROR "exit status ${rc}, expected ${EXIT}; stdout: ${out}; stderr: ${err}")
endif()
if(SHOWS AND NOT out MATCHES "${SHOWS}")
  message(FATAL_ERROR "stdout does not show '${SHOWS}': ${out}")
endif()
if(HIDES AND out MATCHES "${HIDES}")
  message(FATAL_ERROR "stdout shows '${HIDES}': ${out}")
endif()
