# Copies an installed framework source to OUTPUT and applies every *.patch of PATCH_DIR to the
# copy, in name order. Run at build time (cmake -P, see corvex_patch_framework_source in
# CorvexPatch.cmake); any patch that does not apply exactly fails the build, so a changed
# framework version is noticed instead of silently mis-patched.
# Patches are unified diffs against the installed file with LF line ends.
#   -DSOURCE=<installed source> -DOUTPUT=<copy> -DPATCH_DIR=<folder> -DPATCH=<patch program>

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
# The installed sources have CRLF line ends; the copy and the patches have LF ones.
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
file(WRITE "${OUTPUT}.tmp" "${text}")

file(GLOB patches "${PATCH_DIR}/*.patch")
list(SORT patches)

foreach(p IN LISTS patches)
    execute_process(
        COMMAND "${PATCH}" --batch --forward --fuzz=0 --no-backup-if-mismatch --quiet
                "${OUTPUT}.tmp" "${p}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE out
        ERROR_VARIABLE out)

    if(NOT result EQUAL 0)
        file(REMOVE "${OUTPUT}.tmp")
        message(FATAL_ERROR "${p} does not apply to ${SOURCE}:\n${out}")
    endif()
endforeach()

file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
