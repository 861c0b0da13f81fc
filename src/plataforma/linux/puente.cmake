# The scripts injected into the main window's pages are files of their own:
# the host bridge object (puente.js), then the audio warm-up (audio_calido.js).
# The build writes them, in that order, into a C++ source as one byte table, so
# the program carries them inside itself and injects them as one script.
set(_puente_scripts ${CMAKE_CURRENT_LIST_DIR}/puente.js ${CMAKE_CURRENT_LIST_DIR}/audio_calido.js)
list(JOIN _puente_scripts "|" _puente_entradas)
set(_puente_cpp ${CMAKE_CURRENT_BINARY_DIR}/puente_js.cpp)
add_custom_command(
  OUTPUT ${_puente_cpp}
  COMMAND ${CMAKE_COMMAND} -DENTRADAS=${_puente_entradas} -DSALIDA=${_puente_cpp}
          -P ${CMAKE_CURRENT_LIST_DIR}/incrustar.cmake
  DEPENDS ${_puente_scripts} ${CMAKE_CURRENT_LIST_DIR}/incrustar.cmake
  COMMENT "Embedding the host bridge scripts"
  VERBATIM)
target_sources(drenvia_plataforma_linux PRIVATE ${_puente_cpp})
