# An include that names no folder is found beside the including file, in the source tree, where
# the layers' header trees cannot hide it: tools/check-layers.py must still see it climb. Copies the
# source folders to WORK_DIR, gives the dsp tables a bare include of the chain beside them, and
# expects the check to name it.
set(folders platform diag dsp effects measure recorder presets audio DirectKS2 render surface app tools)
file(REMOVE_RECURSE ${WORK_DIR})
foreach(folder ${folders})
    file(COPY ${SOURCE_DIR}/${folder} DESTINATION ${WORK_DIR})
endforeach()
file(APPEND ${WORK_DIR}/dsp/DspTables.cpp "#include \"Dsp.h\"\n")
execute_process(COMMAND python3 ${WORK_DIR}/tools/check-layers.py ${WORK_DIR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE ${WORK_DIR})
if(rc EQUAL 0 OR NOT out MATCHES "dsp/DspTables.cpp:[0-9]+: .* includes dsp/Dsp.h \\(chain\\)")
    message(FATAL_ERROR "the bare include of the chain from the dsp tables went unseen:\n${out}")
endif()
message(STATUS "${out}")
