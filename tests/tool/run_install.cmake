# Installs the build into a fresh prefix and runs the installed zarvns-host
# there: it must find the installed library and example directory by itself.
#   -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
execute_process(COMMAND ${PREFIX}/bin/zarvns-host local-tree
  WORKING_DIRECTORY ${PREFIX} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "tree: EXAMPLE")
  message(FATAL_ERROR "installed zarvns-host: exit ${rc}: ${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
