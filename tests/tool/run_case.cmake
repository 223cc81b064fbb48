# Runs zarvns-host once with bad input and checks its refusal: the exit status,
# a message on standard error, and nothing at all on standard output (no
# request was sent).
#   -DHOST=zarvns-host -DARGS=a;b;c -DEXIT=2 -DMESSAGE=regex [-DSTDIN=file]
set(input)
if(STDIN)
  set(input INPUT_FILE ${STDIN})
endif()
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${HOST} ${args} ${input}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL EXIT)
  message(FATAL_ERROR "exit status ${rc}, expected ${EXIT}; stderr: ${err}")
endif()
if(NOT err MATCHES "${MESSAGE}")
  message(FATAL_ERROR "stderr does not match '${MESSAGE}': ${err}")
endif()
if(NOT STDOUT_MATCHES)
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "expected no output, got: ${out}")
  endif()
elseif(NOT out MATCHES "${STDOUT_MATCHES}")
  message(FATAL_ERROR "stdout does not match '${STDOUT_MATCHES}': ${out}")
endif()
