# Runs DRIVER (through EMULATOR, when set) on the file INPUT and compares
# what it writes with the file EXPECTED, byte for byte.
# Usage: cmake -DDRIVER=... [-DEMULATOR=...] -DINPUT=... -DEXPECTED=... -P check_driver_output.cmake
set(command ${DRIVER})
if(EMULATOR)
  set(command ${EMULATOR} ${DRIVER})
endif()
execute_process(COMMAND ${command} INPUT_FILE ${INPUT} OUTPUT_VARIABLE got ERROR_VARIABLE errors
  RESULT_VARIABLE status TIMEOUT 120)
file(READ ${EXPECTED} want)
if(NOT status EQUAL 0 OR NOT got STREQUAL want OR NOT errors STREQUAL "")
  message(FATAL_ERROR "the driver ended with '${status}', wrote '${errors}' to standard error, and "
    "to standard output:\n${got}\ninstead of:\n${want}")
endif()
