# Client code for the Wayland protocols we speak, generated from our own XML.
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
set(TESS_WL_XML_DIR ${CMAKE_CURRENT_LIST_DIR}/protocols)
set(TESS_WL_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${TESS_WL_GEN_DIR})

foreach(proto wlr-data-control-unstable-v1)
  set(xml ${TESS_WL_XML_DIR}/${proto}.xml)
  set(header ${TESS_WL_GEN_DIR}/${proto}-client-protocol.h)
  set(code ${TESS_WL_GEN_DIR}/${proto}-protocol.c)
  add_custom_command(OUTPUT ${header}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  target_sources(tess_linux PRIVATE ${header} ${code})
endforeach()
target_include_directories(tess_linux PRIVATE ${TESS_WL_GEN_DIR})
