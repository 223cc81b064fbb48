# Which module defines the store handle classes' tables and type information:
#  - libzarvns.so defines (and exports) the tables, type information and type names of the
#    entry and partition handles, their bases and the value handle's base;
#  - it only references the tables of SMValueHandle, NBValueH, NBEntryH and SchemaH, and
#    defines no table or type information of those;
#  - the simulated host defines all of them itself, and loads and resolves on its own:
#    `ldd -r` reports nothing undefined and no libzarvns.so.
set(plugin_classes IF_Object F_Object SMSearch_Base SMSearchContext_Base SMEntryHandle_Base
    SMPartitionHandle_Base SMValueHandle_Base SMEntryHandle SMPartitionHandle)
set(host_classes SMValueHandle NBValueH NBEntryH SchemaH)

execute_process(COMMAND nm -DC --defined-only ${LIB} OUTPUT_VARIABLE lib_defined RESULT_VARIABLE rc1)
execute_process(COMMAND nm -DC --undefined-only ${LIB} OUTPUT_VARIABLE lib_undefined
                RESULT_VARIABLE rc2)
execute_process(COMMAND nm -DC --defined-only ${SIMHOST} OUTPUT_VARIABLE sim_defined
                RESULT_VARIABLE rc3)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT rc3 EQUAL 0)
  message(FATAL_ERROR "nm failed")
endif()

set(failures "")
# Literal matches (the names hold regex characters): a defined line ends in " name", an
# undefined one reads "U name".
function(holds text needle out)
  string(FIND "${text}" "${needle}\n" at)
  if(at EQUAL -1)
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()
macro(defines text name out)
  holds("${text}" " ${name}" ${out})
endmacro()
macro(references text name out)
  holds("${text}" "U ${name}" ${out})
endmacro()

foreach(cls ${plugin_classes})
  foreach(what "vtable for" "typeinfo for" "typeinfo name for")
    defines("${lib_defined}" "${what} ${cls}" found)
    if(NOT found)
      list(APPEND failures "libzarvns.so does not define ${what} ${cls}")
    endif()
    defines("${sim_defined}" "${what} ${cls}" found)
    if(NOT found)
      list(APPEND failures "the simulated host does not define ${what} ${cls}")
    endif()
  endforeach()
endforeach()

foreach(cls ${host_classes})
  foreach(what "vtable for" "typeinfo for" "typeinfo name for")
    defines("${lib_defined}" "${what} ${cls}" found)
    if(found)
      list(APPEND failures "libzarvns.so defines the host's ${what} ${cls}")
    endif()
    defines("${sim_defined}" "${what} ${cls}" found)
    if(NOT found)
      list(APPEND failures "the simulated host does not define ${what} ${cls}")
    endif()
  endforeach()
  references("${lib_undefined}" "vtable for ${cls}" found)
  if(NOT found)
    list(APPEND failures "libzarvns.so does not reference the host's vtable for ${cls}")
  endif()
endforeach()

# The host's members stay references of the plug-in.
foreach(fn "SMEntryHandle::unuse()" "SMEntryHandle::testState()" "NBValueH::bufferData(unsigned long)"
        "SMValueHandle::~SMValueHandle()" "F_Object::AddRef()")
  references("${lib_undefined}" "${fn}" found)
  if(NOT found)
    list(APPEND failures "libzarvns.so does not reference the host's ${fn}")
  endif()
endforeach()

execute_process(COMMAND ldd -r ${SIMHOST} OUTPUT_VARIABLE ldd_out ERROR_VARIABLE ldd_err
                RESULT_VARIABLE rc4)
if(NOT rc4 EQUAL 0)
  list(APPEND failures "ldd -r failed on the simulated host: ${ldd_err}")
endif()
if("${ldd_out}${ldd_err}" MATCHES "undefined symbol")
  list(APPEND failures "the simulated host has undefined symbols:\n${ldd_out}${ldd_err}")
endif()
if("${ldd_out}" MATCHES "libzarvns")
  list(APPEND failures "the simulated host depends on libzarvns.so")
endif()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "handle table check failed:\n  ${text}")
endif()
message(STATUS "handle table check passed")
