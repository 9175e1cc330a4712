# driftglow_embed_shaders(<target> TABLE <name> FILES <files...>)
# Compiles GLSL files into <target> as constant text: a generated source defines
# `const EmbeddedShaderFile <name>[]` (see visual/shaders/EmbeddedShaderFile.h), one entry per
# file, keyed by the file name and closed by an entry of null pointers. The program never reads
# shader files at run time; editing a file regenerates the table at the next build.

set(DRIFTGLOW_EMBED_SHADERS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedShadersScript.cmake")

function(driftglow_embed_shaders target)
    cmake_parse_arguments(ARG "" "TABLE" "FILES" ${ARGN})

    if(NOT ARG_TABLE OR NOT ARG_FILES)
        message(FATAL_ERROR "driftglow_embed_shaders needs TABLE and FILES")
    endif()

    set(absolute_files)
    foreach(file IN LISTS ARG_FILES)
        get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND absolute_files "${path}")
    endforeach()

    set(output "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TABLE}.cpp")
    string(REPLACE ";" "|" file_arg "${absolute_files}")

    add_custom_command(OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} "-DTABLE=${ARG_TABLE}" "-DFILES=${file_arg}" "-DOUTPUT=${output}"
                -P "${DRIFTGLOW_EMBED_SHADERS_SCRIPT}"
        DEPENDS ${absolute_files} "${DRIFTGLOW_EMBED_SHADERS_SCRIPT}"
        COMMENT "Embedding GLSL sources as ${ARG_TABLE}"
        VERBATIM)

    # The target may live in another directory than this call, which cannot see the command's
    # rule; a custom target in this directory runs it before the target compiles.
    add_custom_target(${ARG_TABLE}_glsl DEPENDS "${output}")
    add_dependencies(${target} ${ARG_TABLE}_glsl)
    target_sources(${target} PRIVATE "${output}")
endfunction()
