# The update verification key as a build setting: the Base64 of a minisign
# public-key file.  drenvia_validar_clave sets `error` to why the program
# would not be able to read `clave` (an empty text when it can; the rules are
# those of its signature check, written out in clave_actualizacion.js), and
# `normalizada` to the key without its white space, the form that is
# compiled in.
function(drenvia_validar_clave clave error normalizada)
  if(NOT NODE_EXECUTABLE)
    find_program(NODE_EXECUTABLE node REQUIRED)
  endif()
  execute_process(
    COMMAND "${NODE_EXECUTABLE}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clave_actualizacion.js"
            "${clave}"
    RESULT_VARIABLE estado OUTPUT_VARIABLE texto ERROR_VARIABLE motivo)
  set(${normalizada} "${texto}" PARENT_SCOPE)
  if(estado EQUAL 0)
    set(${error} "" PARENT_SCOPE)
  elseif(motivo STREQUAL "")
    set(${error} "the key check did not run (${estado})" PARENT_SCOPE)
  else()
    set(${error} "${motivo}" PARENT_SCOPE)
  endif()
endfunction()
