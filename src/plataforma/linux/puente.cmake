# The host bridge script is a file of its own (puente.js); the build writes it
# into a C++ source as a byte table, so the program carries it inside itself.
set(_puente_js ${CMAKE_CURRENT_LIST_DIR}/puente.js)
set(_puente_cpp ${CMAKE_CURRENT_BINARY_DIR}/puente_js.cpp)
add_custom_command(
  OUTPUT ${_puente_cpp}
  COMMAND ${CMAKE_COMMAND} -DENTRADA=${_puente_js} -DSALIDA=${_puente_cpp}
          -P ${CMAKE_CURRENT_LIST_DIR}/incrustar.cmake
  DEPENDS ${_puente_js} ${CMAKE_CURRENT_LIST_DIR}/incrustar.cmake
  COMMENT "Embedding the host bridge script")
target_sources(drenvia_plataforma_linux PRIVATE ${_puente_cpp})
