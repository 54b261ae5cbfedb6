# corvex_patch_framework_source(<installed source> <copy> <patch folder> <comment>)
#
# Adds the build rule that makes <copy>: the installed framework source with every *.patch of
# <patch folder> applied, in name order (PatchSource.cmake). The copy is made again when the
# source, a patch or the list of patches changes; a patch that no longer applies exactly fails the
# build. Use <copy> in a target of the calling folder.

find_program(CORVEX_PATCH_PROGRAM patch REQUIRED)

function(corvex_patch_framework_source source copy patch_dir comment)
    file(GLOB patches CONFIGURE_DEPENDS "${patch_dir}/*.patch")
    # The list itself is a dependency too, so that removing a patch makes the copy again.
    set(patch_list "${copy}.patches")
    file(CONFIGURE OUTPUT "${patch_list}" CONTENT "${patches}\n")

    add_custom_command(OUTPUT "${copy}"
        COMMAND "${CMAKE_COMMAND}"
            "-DSOURCE=${source}"
            "-DOUTPUT=${copy}"
            "-DPATCH_DIR=${patch_dir}"
            "-DPATCH=${CORVEX_PATCH_PROGRAM}"
            -P "${PROJECT_SOURCE_DIR}/cmake/PatchSource.cmake"
        DEPENDS
            "${source}"
            "${PROJECT_SOURCE_DIR}/cmake/PatchSource.cmake"
            "${patch_list}"
            ${patches}
        COMMENT "${comment}"
        VERBATIM)
endfunction()
