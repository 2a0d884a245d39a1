# Runs a parity probe (through LAUNCHER when one is given) in a clean WORK_DIR as
#   PROBE [PROBE_ARGS...] report.txt [shipped.ini]
# and compares its report with EXPECTED; on a difference prints a unified diff.
# Called by CTest: cmake -DPROBE=... -DLAUNCHER=... -DWORK_DIR=... -DEXPECTED=...
# [-DPROBE_ARGS=...] [-DSHIPPED_INI=...] -P
foreach(_var PROBE WORK_DIR EXPECTED)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "run_parity.cmake: ${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# Relative arguments: the probe may be a Windows program that sees Unix paths
# only through drive letters.
# SHIPPED_INI, when given: the player's settings file, read as one more case.
set(_shipped "")
if(DEFINED SHIPPED_INI AND NOT SHIPPED_INI STREQUAL "")
  file(COPY_FILE ${SHIPPED_INI} ${WORK_DIR}/shipped.ini)
  set(_shipped shipped.ini)
endif()
execute_process(COMMAND ${LAUNCHER} ${PROBE} ${PROBE_ARGS} report.txt ${_shipped}
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${PROBE} failed: ${_result}")
endif()

file(READ ${WORK_DIR}/report.txt _actual)
file(READ ${EXPECTED} _expected)
# A checkout may have turned LF into CR LF; the report itself has no raw CR.
string(REPLACE "\r" "" _expected "${_expected}")
if(NOT _actual STREQUAL _expected)
  find_program(_diff diff)
  if(_diff)
    execute_process(COMMAND ${_diff} -u ${EXPECTED} ${WORK_DIR}/report.txt)
  endif()
  message(FATAL_ERROR "report ${WORK_DIR}/report.txt differs from ${EXPECTED}")
endif()
message(STATUS "report matches ${EXPECTED}")
