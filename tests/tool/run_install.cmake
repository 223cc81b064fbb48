# Installs the build into a fresh prefix: by default the plug-in alone; with the simhost
# component the simulated host, zarvns-host and the example directory, where the installed
# zarvns-host must find the library and the example by itself.
#   -DBUILD_DIR=... -DPREFIX=...
function(install_into prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install ${ARGN} failed: ${rc}")
  endif()
endfunction()

file(REMOVE_RECURSE ${PREFIX})
install_into(${PREFIX})
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
if(NOT installed MATCHES "^lib[^;]*/libzarvns\\.so$")
  message(FATAL_ERROR "the default installation holds '${installed}', not libzarvns.so alone")
endif()

install_into(${PREFIX} --component simhost)
# The manual pages and the completion come with the programs.
foreach(file share/man/man1/zarvns-host.1.gz share/man/man1/zarvns-ldif-to-ldap.1.gz
        share/bash-completion/completions/zarvns-host share/zarvns/schema/zarvns.ldif)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "the simhost component does not install ${file}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/zarvns-host --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version MATCHES "^zarvns-host [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "installed zarvns-host --version: exit ${rc}: ${version}")
endif()
execute_process(COMMAND ${PREFIX}/bin/zarvns-host local-tree
  WORKING_DIRECTORY ${PREFIX} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "tree: EXAMPLE")
  message(FATAL_ERROR "installed zarvns-host: exit ${rc}: ${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
