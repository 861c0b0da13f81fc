# cmake "-DENTRADAS=puente.js|audio_calido.js" -DSALIDA=puente_js.cpp -P incrustar.cmake
# The files are joined in the order given, each as it stands.
string(REPLACE "|" ";" _entradas "${ENTRADAS}")
set(_bytes "")
foreach(_entrada IN LISTS _entradas)
  file(READ ${_entrada} _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _parte "${_hex}")
  string(APPEND _bytes "${_parte}")
endforeach()
file(WRITE ${SALIDA}
  "// Generated from the host bridge scripts by incrustar.cmake; do not edit.\n"
  "#include <string_view>\n"
  "namespace drenvia::plataforma::gtk {\n"
  "namespace { const char bytes_puente[] = {${_bytes} 0x00}; }\n"
  "std::string_view script_puente() { return {bytes_puente, sizeof bytes_puente - 1}; }\n"
  "}\n")
