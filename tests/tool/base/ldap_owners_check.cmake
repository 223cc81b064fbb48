# No call that frees a libldap or liblber object stands outside their owners
# (tools/zarvns_host/base/ldap_owners.h): every such object of zarvns-host and
# of its tests is held by an owner, which frees it the one way the library asks.
#   cmake -DROOT=<source dir> -P ldap_owners_check.cmake
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=DIR -P ldap_owners_check.cmake")
endif()
set(owners ${ROOT}/tools/zarvns_host/base/ldap_owners.h)
if(NOT EXISTS ${owners})
  message(FATAL_ERROR "${owners} is missing")
endif()
# ldap_msgfree, ldap_memfree, ldap_value_free_len, ldap_controls_free, ldap_dnfree,
# ber_free, ber_bvfree, ber_bvarray_free, ber_memfree, ldap_unbind_ext_s, ... by name,
# called or taken as a function pointer.
set(pattern "(ldap|ber)_[a-z0-9_]*free[a-z0-9_]*|ldap_unbind[a-z0-9_]*")
file(GLOB_RECURSE sources ${ROOT}/tools/zarvns_host/*.cpp ${ROOT}/tools/zarvns_host/*.h
     ${ROOT}/tests/tool/*.cpp ${ROOT}/tests/tool/*.h)
set(found "")
foreach(file ${sources})
  if(file STREQUAL owners)
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "${pattern}")
  foreach(line ${lines})
    # A comment may name them.
    string(REGEX REPLACE "//.*" "" code "${line}")
    if(code MATCHES "(^|[^A-Za-z0-9_])(${pattern})([^A-Za-z0-9_]|$)")
      file(RELATIVE_PATH name ${ROOT} ${file})
      string(STRIP "${line}" line)
      string(APPEND found "\n  ${name}: ${line}")
    endif()
  endforeach()
endforeach()
# The owners' own file holds them: a check that finds nothing there is looking wrong.
file(STRINGS ${owners} own REGEX "ldap_msgfree")
if(NOT own)
  message(FATAL_ERROR "the check finds no free call even in ${owners}: its pattern is wrong")
endif()
if(found)
  message(FATAL_ERROR "libldap or liblber objects freed by hand, outside base/ldap_owners.h:${found}")
endif()
message(STATUS "no libldap or liblber object is freed outside base/ldap_owners.h")
