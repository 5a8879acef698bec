# Writes one shell's completion script as the tool prints it:
#   cmake -DTOOL=path/to/tovra-rf -DSHELL_NAME=bash -DOUTPUT=file -P write-completion.cmake
execute_process(COMMAND ${TOOL} completion ${SHELL_NAME}
  OUTPUT_FILE ${OUTPUT} ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "tovra-rf completion ${SHELL_NAME} failed: ${error}")
endif()
