# JUCE 7.0.5's VST3 wrapper trusts the size stored in front of its private-data section at the
# end of a component state; a forged project state makes it read far outside the block and
# crash the host before our own state code sees the block (see the patch's header). The wrapper
# is compiled into our VST3 bundle, so we build it with the bound added.
#
# At configure time the juce_audio_plugin_client module is copied into the build tree and the
# patch applied to the copy; only the VST3 wrapper's source is taken from there. Every other JUCE
# module, and the module's other sources (standalone wrapper, plug-in utilities), still compile
# from the system's JUCE, so they stay shared in ccache with every other build. The configure
# step fails when the patch no longer applies (a different JUCE): check whether that JUCE still
# needs the bound, then update or drop the patch.

set(DRIFTGLOW_JUCE_VST3_PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-private-data-bound.patch")

# Makes the plug-in's VST3 target (made by juce_add_plugin) compile the patched wrapper instead
# of the system's, and sets DRIFTGLOW_JUCE_VST3_WRAPPER_SOURCE (in the caller's scope) to it.
function(driftglow_patch_juce_vst3_wrapper vst3Target)
    set(module juce_audio_plugin_client)
    set(wrapperTarget juce_audio_plugin_client_VST3)
    set(systemSource "${JUCE_MODULES_DIR}/${module}/${module}_VST3.cpp")
    set(stage "${CMAKE_BINARY_DIR}/juce-patched/stage")
    set(patched "${CMAKE_BINARY_DIR}/juce-patched/${module}")
    set(fail "The VST3 wrapper patch cannot be applied to the JUCE in ${JUCE_MODULES_DIR}")

    # JUCE gives each wrapper target all of the module's sources (each compiles only for its own
    # format); the VST3 one is swapped for the patched copy below. Without it, this is a JUCE
    # whose build we have not looked at.
    get_target_property(sources ${wrapperTarget} INTERFACE_SOURCES)
    if(NOT systemSource IN_LIST sources)
        message(FATAL_ERROR "${fail}: ${wrapperTarget} does not compile ${systemSource} "
                            "(its sources: ${sources}).")
    endif()

    find_program(DRIFTGLOW_PATCH_PROGRAM patch)
    if(NOT DRIFTGLOW_PATCH_PROGRAM)
        message(FATAL_ERROR "${fail}: the program 'patch' is not installed (scripts/install-deps.sh).")
    endif()

    file(REMOVE_RECURSE "${stage}")
    file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${stage}")
    # No fuzz: the hunk must match the wrapper exactly, or the fix may land in the wrong place.
    execute_process(
        COMMAND "${DRIFTGLOW_PATCH_PROGRAM}" -p1 --fuzz=0 --batch --forward --no-backup-if-mismatch
                --reject-file=- --input "${DRIFTGLOW_JUCE_VST3_PATCH}"
        WORKING_DIRECTORY "${stage}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${fail}:\n${output}\nThe patch bounds the private-data section that "
                            "the wrapper reads from a component state; check whether this JUCE "
                            "still needs it, then update or remove ${DRIFTGLOW_JUCE_VST3_PATCH}.")
    endif()

    # Files are replaced only when their contents change, so a new configure run does not make
    # the wrapper compile again.
    file(GLOB_RECURSE files RELATIVE "${stage}/${module}" "${stage}/${module}/*")
    foreach(file IN LISTS files)
        get_filename_component(folder "${patched}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${stage}/${module}/${file}" "${patched}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${stage}")

    set(patchedSource "${patched}/${module}_VST3.cpp")
    list(TRANSFORM sources REPLACE "^${systemSource}$" "${patchedSource}")
    set_property(TARGET ${wrapperTarget} PROPERTY INTERFACE_SOURCES "${sources}")
    # The wrapper also includes the module's headers by their module path; they must come from
    # the copy too, or the same header would be read twice from two places.
    target_include_directories(${vst3Target} BEFORE PRIVATE "${CMAKE_BINARY_DIR}/juce-patched")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${DRIFTGLOW_JUCE_VST3_PATCH}")
    set(DRIFTGLOW_JUCE_VST3_WRAPPER_SOURCE "${patchedSource}" PARENT_SCOPE)
endfunction()
