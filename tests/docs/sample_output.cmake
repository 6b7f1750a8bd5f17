# Runs kelvarin on the bundled sample dump and compares what it writes with
# the expected document, byte for byte. Also wants exit status 0 and nothing
# on standard error. The binary runs through the words of KELVARIN_RUNNER
# in the environment when it is set (the emulator of a cross build).
#
#   cmake -DKELVARIN=<binary> -DSAMPLE=<dump> -DEXPECTED=<document>
#         -DOUTPUT=<scratch file> -P sample_output.cmake

foreach(var KELVARIN SAMPLE EXPECTED OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "sample_output.cmake: -D${var}=... is required")
  endif()
endforeach()

separate_arguments(runner UNIX_COMMAND "$ENV{KELVARIN_RUNNER}")
execute_process(
  COMMAND ${runner} "${KELVARIN}"
  INPUT_FILE "${SAMPLE}"
  OUTPUT_FILE "${OUTPUT}"
  ERROR_VARIABLE err
  RESULT_VARIABLE status)

if(NOT status STREQUAL "0")
  message(FATAL_ERROR "kelvarin exited with '${status}' on ${SAMPLE}; standard error:\n${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "kelvarin wrote to standard error on ${SAMPLE}:\n${err}")
endif()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}"
  RESULT_VARIABLE differs)
if(differs)
  find_program(DIFF diff)
  if(DIFF)
    execute_process(COMMAND "${DIFF}" -u "${EXPECTED}" "${OUTPUT}" OUTPUT_VARIABLE delta)
  endif()
  message(FATAL_ERROR
    "the output for ${SAMPLE} differs from ${EXPECTED} (actual output kept in ${OUTPUT})\n${delta}")
endif()
