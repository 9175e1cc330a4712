# Unity builds: several of our sources compiled as one translation unit.
#
# Every translation unit of ours loads the precompiled JUCE headers (a few hundred megabytes
# with GCC) and instantiates the same inline JUCE code again; in the sanitizer builds that costs
# more than compiling a small source itself. Grouping the sources of a subsystem, and the sources
# of each test program, cuts the number of translation units to a fraction, which is what keeps
# a cold CI run on a small machine within its time. Within a group the sources share one
# anonymous namespace, so a file-local name must be unique within its group.

# driftglow_unity_group(<group> <sources...>): these sources of the shared code library are
# compiled together as the translation unit <group>. Sources in no group compile on their own
# (JUCE's module sources, and sources whose third-party headers do not mix).
function(driftglow_unity_group group)
    if(TARGET Driftglow)
        set_source_files_properties(${ARGN} TARGET_DIRECTORY Driftglow PROPERTIES UNITY_GROUP ${group})
    endif()
endfunction()

# driftglow_unity_target(<target>): the sources of a test or benchmark program compiled as one
# translation unit.
function(driftglow_unity_target target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 0)
    # GoogleTest derives each test from its fixture; a fixture in an anonymous namespace of a
    # file that is now included rather than compiled draws this warning, which means nothing here.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
