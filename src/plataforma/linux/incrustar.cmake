# cmake -DENTRADA=puente.js -DSALIDA=puente_js.cpp -P incrustar.cmake
file(READ ${ENTRADA} _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(WRITE ${SALIDA}
  "// Generated from puente.js by incrustar.cmake; do not edit.\n"
  "#include <string_view>\n"
  "namespace drenvia::plataforma::gtk {\n"
  "namespace { const char bytes_puente[] = {${_bytes} 0x00}; }\n"
  "std::string_view script_puente() { return {bytes_puente, sizeof bytes_puente - 1}; }\n"
  "}\n")
