# The update verification key as a build setting: the Base64 of a minisign
# public-key file.  drenvia_validar_clave answers whether the program will be
# able to read a key, by the same rules as its signature check
# (src/actualizacion/firma.cpp): white space around and inside the Base64 is
# left out, the decoded file holds exactly two lines ("\n" or "\r\n", a final
# line end opening no third), and the second line is the Base64 of "Ed", an
# 8-byte key id and a 32-byte Ed25519 key.

# Decodes Base64 given as a list of character codes, as libsodium does for
# the padded standard alphabet: every character up to the padding belongs to
# the alphabet, the padding is exactly as long as the last group needs, the
# unused bits of the last character are zero, and nothing follows.  Sets
# `salida` to the list of byte values, and `bien` to TRUE or FALSE.
function(_drenvia_desde_base64 codigos salida bien)
  set(${salida} "" PARENT_SCOPE)
  set(${bien} FALSE PARENT_SCOPE)
  list(LENGTH codigos n)
  set(bytes "")
  set(acumulado 0)
  set(bits 0)
  set(i 0)
  while(i LESS n)
    list(GET codigos ${i} c)
    if(c GREATER_EQUAL 65 AND c LESS_EQUAL 90)       # A-Z
      math(EXPR d "${c} - 65")
    elseif(c GREATER_EQUAL 97 AND c LESS_EQUAL 122)  # a-z
      math(EXPR d "${c} - 71")
    elseif(c GREATER_EQUAL 48 AND c LESS_EQUAL 57)   # 0-9
      math(EXPR d "${c} + 4")
    elseif(c EQUAL 43)                               # +
      set(d 62)
    elseif(c EQUAL 47)                               # /
      set(d 63)
    else()
      break()
    endif()
    math(EXPR acumulado "((${acumulado} << 6) | ${d}) & 65535")
    math(EXPR bits "${bits} + 6")
    if(bits GREATER_EQUAL 8)
      math(EXPR bits "${bits} - 8")
      math(EXPR byte "(${acumulado} >> ${bits}) & 255")
      list(APPEND bytes ${byte})
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  math(EXPR sobrantes "${acumulado} & ((1 << ${bits}) - 1)")
  if(bits GREATER 4 OR NOT sobrantes EQUAL 0)
    return()
  endif()
  math(EXPR relleno "${bits} / 2")
  while(relleno GREATER 0)
    if(NOT i LESS n)
      return()
    endif()
    list(GET codigos ${i} c)
    if(NOT c EQUAL 61)                               # =
      return()
    endif()
    math(EXPR i "${i} + 1")
    math(EXPR relleno "${relleno} - 1")
  endwhile()
  if(i LESS n)
    return()
  endif()
  set(${salida} "${bytes}" PARENT_SCOPE)
  set(${bien} TRUE PARENT_SCOPE)
endfunction()

# Sets `error` to why `clave` is not a key the program can read, or to an
# empty text when it is one; sets `normalizada` to the key without its
# white space, the form that is compiled in.
function(drenvia_validar_clave clave error normalizada)
  string(REGEX REPLACE "[ \t\r\n]" "" texto "${clave}")
  set(${normalizada} "${texto}" PARENT_SCOPE)
  set(${error} "" PARENT_SCOPE)
  if(texto STREQUAL "")
    set(${error} "it is empty" PARENT_SCOPE)
    return()
  endif()
  string(HEX "${texto}" hex)
  string(REGEX MATCHALL ".." pares "${hex}")
  set(codigos "")
  foreach(par IN LISTS pares)
    math(EXPR c "0x${par}")
    list(APPEND codigos ${c})
  endforeach()
  _drenvia_desde_base64("${codigos}" archivo bien)
  if(NOT bien)
    set(${error} "it is not Base64" PARENT_SCOPE)
    return()
  endif()

  # The lines of the decoded file; only the second one is read further.
  set(lineas 0)
  set(linea "")
  set(segunda "")
  foreach(byte IN LISTS archivo)
    if(byte EQUAL 10)
      math(EXPR lineas "${lineas} + 1")
      if(lineas EQUAL 2)
        set(segunda "${linea}")
      endif()
      set(linea "")
    else()
      list(APPEND linea ${byte})
    endif()
  endforeach()
  if(NOT linea STREQUAL "")
    math(EXPR lineas "${lineas} + 1")
    if(lineas EQUAL 2)
      set(segunda "${linea}")
    endif()
  endif()
  if(NOT lineas EQUAL 2)
    set(${error} "the decoded file does not hold two lines (a comment, then the key)" PARENT_SCOPE)
    return()
  endif()
  list(LENGTH segunda largo)
  if(largo GREATER 0)
    list(GET segunda -1 ultimo)
    if(ultimo EQUAL 13)
      list(REMOVE_AT segunda -1)
    endif()
  endif()

  _drenvia_desde_base64("${segunda}" linea_clave bien)
  list(LENGTH linea_clave largo)
  set(es_clave FALSE)
  if(bien AND largo EQUAL 42)
    list(GET linea_clave 0 a)
    list(GET linea_clave 1 b)
    if(a EQUAL 69 AND b EQUAL 100)  # "Ed"
      set(es_clave TRUE)
    endif()
  endif()
  if(NOT es_clave)
    set(${error} "its second line is not a minisign public key (Ed25519)" PARENT_SCOPE)
  endif()
endfunction()
