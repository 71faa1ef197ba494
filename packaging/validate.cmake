# cmake -DTOOL=<validator> -DFILE=<file> -P validate.cmake
# Passes only when the validator exits 0 and says nothing at all.
execute_process(COMMAND ${TOOL} ${FILE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "${TOOL} ${FILE} (exit ${status}):\n${out}")
endif()
