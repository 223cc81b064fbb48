# Checks the dynamic symbol table of libzarvns.so against the expected exports:
#  - every defined dynamic symbol is one of the expected names (C names exact,
#    C++ names by their demangled signature), nothing else;
#  - every expected name listed as required is present;
#  - the host functions stay undefined in the plug-in, and the simulated host
#    defines them.
# Expected files (exports/*.txt) hold one symbol per line: a kind (C, C++,
# data) and the name; lines starting with # are comments.
file(GLOB expected_files ${EXPECTED}/*.txt)
set(expected "")
foreach(f ${expected_files})
  file(STRINGS ${f} lines)
  foreach(line ${lines})
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    # REGEX REPLACE would strip every "word " prefix in turn; take the kind off once.
    string(REGEX MATCH "^[^ ]+ (.*)$" matched "${line}")
    list(APPEND expected "${CMAKE_MATCH_1}")
  endforeach()
endforeach()

execute_process(COMMAND nm -D --defined-only --format=posix ${LIB}
                OUTPUT_VARIABLE raw RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
execute_process(COMMAND nm -D --defined-only --format=posix --demangle ${LIB}
                OUTPUT_VARIABLE demangled)
string(REPLACE "\n" ";" raw_lines "${raw}")
string(REPLACE "\n" ";" dem_lines "${demangled}")
list(LENGTH raw_lines count)
math(EXPR last "${count} - 1")
set(failures "")
set(present "")
foreach(i RANGE ${last})
  list(GET raw_lines ${i} rline)
  list(GET dem_lines ${i} dline)
  if(rline STREQUAL "")
    continue()
  endif()
  # posix format: "name type value size"; demangled names contain blanks, so
  # take everything before the last three fields.
  string(REGEX REPLACE " [A-Za-z] [0-9a-f]*( [0-9a-f]*)?$" "" dname "${dline}")
  string(REGEX REPLACE "@.*$" "" dname "${dname}")
  if(dname STREQUAL "_init" OR dname STREQUAL "_fini")
    list(APPEND failures "unexpected export ${dname}")
    continue()
  endif()
  list(FIND expected "${dname}" idx)
  if(idx EQUAL -1)
    list(APPEND failures "unexpected export: ${dname}")
  else()
    list(APPEND present "${dname}")
  endif()
endforeach()

foreach(name ${expected})
  list(FIND present "${name}" idx)
  if(idx EQUAL -1)
    list(APPEND failures "missing export: ${name}")
  endif()
endforeach()

# Host functions: undefined in the plug-in, defined by the simulated host.
execute_process(COMMAND nm -D --undefined-only ${LIB} OUTPUT_VARIABLE undef)
foreach(fn DSAClientStart DSAClientEnd CTDSConnID CTDSTaskID DSunisize)
  if(NOT undef MATCHES "U ${fn}\n")
    list(APPEND failures "host function ${fn} is not an undefined reference of the plug-in")
  endif()
endforeach()
execute_process(COMMAND nm -D --defined-only ${SIMHOST} OUTPUT_VARIABLE simdef)
foreach(fn DSAClientStart DSAClientEnd CTDSConnID CTDSTaskID DSunisize)
  if(NOT simdef MATCHES " T ${fn}\n")
    list(APPEND failures "the simulated host does not define ${fn}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "export check failed:\n  ${text}")
endif()
list(LENGTH present n)
message(STATUS "export check passed: ${n} exports")
