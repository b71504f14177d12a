# The names that the DLL exports are those of the module definition file.
# Usage: cmake -DOBJDUMP=... -DDLL=... -DDEF=... -P check_dll_exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([^\n]*\\[ *[0-9]+\\][^\n]*\n)*)" table "${dump}")
string(REGEX MATCHALL "\\] +[A-Za-z_0-9]+" entries "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z_0-9]*" exported "${entries}")
list(SORT exported)
file(STRINGS ${DEF} lines REGEX "^  tilde_")
list(TRANSFORM lines REPLACE "^  ([a-z_]+).*" "\\1")
list(SORT lines)
if(NOT status EQUAL 0 OR NOT exported STREQUAL lines)
  message(FATAL_ERROR "the DLL exports '${exported}' instead of '${lines}'")
endif()
