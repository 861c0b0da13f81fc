# The update verification key as a build setting: the Base64 of a minisign
# public-key file, or its key line alone.

# Sets `error` to why the program would not be able to read `clave` (an
# empty text when it can; the rules are those of its signature check,
# written out in clave_actualizacion.js; a check that did not run as it
# should says so), `compilada` to the form that is
# compiled in (the key file's Base64 without white space) and, when a fourth
# name is given, that variable to the key's identity: its key id and public
# key, the same whatever the file's comment or line ends.
function(drenvia_validar_clave clave error compilada)
  if(NOT NODE_EXECUTABLE)
    find_program(NODE_EXECUTABLE node REQUIRED)
  endif()
  execute_process(
    COMMAND "${NODE_EXECUTABLE}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clave_actualizacion.js"
            "${clave}"
    RESULT_VARIABLE estado OUTPUT_VARIABLE texto ERROR_VARIABLE motivo)
  string(REGEX MATCH "^([^\n]*)\n([^\n]*)\n$" partes "${texto}")
  set(${compilada} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  if(ARGC GREATER 3)
    set(${ARGV3} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  endif()
  if(estado EQUAL 0 AND partes)
    set(${error} "" PARENT_SCOPE)
  elseif(estado EQUAL 1 AND NOT motivo STREQUAL "")
    set(${error} "${motivo}" PARENT_SCOPE)
  else()
    # Not an answer of the check: it did not run as it should.
    string(STRIP "${motivo}" motivo)
    if(motivo STREQUAL "")
      set(motivo "and wrote nothing")
    else()
      set(motivo "and wrote: ${motivo}")
    endif()
    set(${error} "the key check did not answer: '${NODE_EXECUTABLE}' ended with ${estado} ${motivo}"
        PARENT_SCOPE)
  endif()
endfunction()

# Sets `compilada` to the key that the build compiles in, or stops the
# configure step with a message that fits the key that the setting `ajuste`
# holds: one the program cannot read; with `propia` on, none at all or the
# built-in key `integrada` in any of its forms.  A secret key given by
# mistake does not stay in the build folder.
function(drenvia_clave_actualizacion ajuste propia integrada compilada)
  set(clave "${${ajuste}}")
  set(pasos
    "Make the pair once, and keep clave.key secret:\n"
    "    minisign -G -p clave.pub -s clave.key\n"
    "then give the public key file as Base64, or its second line (the key line) alone:\n"
    "    cmake --preset release -D${ajuste}=\"$(base64 -w0 clave.pub)\" ...\n"
    "    cmake --preset release -D${ajuste}=\"$(tail -n 1 clave.pub)\" ...\n"
    "See \"Release build\" in README.md.")
  # The built-in key as it is written is what the setting holds when it was
  # not given.
  string(STRIP "${clave}" sin_blancos)
  if(propia AND (sin_blancos STREQUAL "" OR clave STREQUAL integrada))
    message(FATAL_ERROR "This build verifies update packages with the public key of your own "
      "minisign key pair, and it was not given (the key written in CMakeLists.txt is not used "
      "here).  " ${pasos})
  endif()
  drenvia_validar_clave("${clave}" fallo forma identidad)
  if(fallo MATCHES "^the key check did not answer")
    message(FATAL_ERROR "The update key could not be checked: ${fallo}.")
  elseif(fallo)
    if(fallo MATCHES "secret key")
      unset(${ajuste} CACHE)
      string(APPEND fallo "; it was not kept in the build folder")
    endif()
    message(FATAL_ERROR "${ajuste} is not a minisign public key: ${fallo}.  "
      "Give the whole file that 'minisign -G' wrote as Base64, or its key line alone, for "
      "example:\n"
      "    -D${ajuste}=\"$(base64 -w0 clave.pub)\"\n"
      "    -D${ajuste}=\"$(tail -n 1 clave.pub)\"")
  endif()
  if(propia)
    drenvia_validar_clave("${integrada}" fallo_integrada forma_integrada identidad_integrada)
    if(identidad STREQUAL identidad_integrada)
      message(FATAL_ERROR "This build verifies update packages with the public key of your own "
        "minisign key pair, and the key given is the one written in CMakeLists.txt (the same "
        "key id and public key, whatever its comment or line ends), which is not used here.  "
        ${pasos})
    endif()
  endif()
  set(${compilada} "${forma}" PARENT_SCOPE)
endfunction()
