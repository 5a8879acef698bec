# Runs the window's program with one option and no window system to reach: DISPLAY,
# WAYLAND_DISPLAY and QT_QPA_PLATFORM unset. Passes when it exits 0 and its output starts
# with EXPECT.
#
#   cmake -DTOOL=... -DOPTION=--version -DEXPECT="tovra-rf-tool 1.0.0" -P without_display.cmake
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})
execute_process(COMMAND "${TOOL}" "${OPTION}" RESULT_VARIABLE status OUTPUT_VARIABLE out
  ERROR_VARIABLE err TIMEOUT 20)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} ${OPTION} exited with ${status}:\n${out}${err}")
endif()
string(FIND "${out}" "${EXPECT}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "${TOOL} ${OPTION} printed:\n${out}${err}\nexpected it to start with: ${EXPECT}")
endif()
message(STATUS "${TOOL} ${OPTION}: ${out}")
