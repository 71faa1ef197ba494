# vorlane_embed_assets(<target> DIR <folder> SYMBOL <c identifier>)
# Compresses every file below <folder> into one blob linked into <target>, with
# the lookup table and script-hash list as generated C++.
function(vorlane_embed_assets target)
  cmake_parse_arguments(ARG "" "DIR;SYMBOL" "" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${ARG_SYMBOL}")
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${ARG_DIR}/*")
  add_custom_command(
    OUTPUT "${out}.cpp" "${out}.S" "${out}.bin"
    COMMAND vorlane-pack-assets "${ARG_DIR}" "${out}" "${ARG_SYMBOL}"
    DEPENDS vorlane-pack-assets ${inputs}
    COMMENT "Embedding assets from ${ARG_DIR}"
    VERBATIM)
  set_source_files_properties("${out}.S" PROPERTIES OBJECT_DEPENDS "${out}.bin")
  target_sources(${target} PRIVATE "${out}.cpp" "${out}.S")
endfunction()
