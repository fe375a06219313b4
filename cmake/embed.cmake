set(SELVARINE_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake")

# selvarine_embed(<output header> <symbol> <namespace> <input file> [DEPENDS ...])
# Generates, at build time, a header exposing the file's bytes as `namespace::symbol`.
function(selvarine_embed output symbol namespace input)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -DNAMESPACE=${namespace} -P ${SELVARINE_EMBED_SCRIPT}
    DEPENDS "${input}" "${SELVARINE_EMBED_SCRIPT}" ${ARG_DEPENDS}
    COMMENT "Embedding ${input}"
    VERBATIM)
endfunction()
