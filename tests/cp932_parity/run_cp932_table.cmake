# Runs cp932_probe (through LAUNCHER when one is given) in a clean WORK_DIR,
# writes the table from its dump with GENERATOR and compares it with TABLE, and
# compares its report with EXPECTED; on a difference prints a unified diff.
# Called by CTest: cmake -DPROBE=... -DLAUNCHER=... -DWORK_DIR=... -DEXPECTED=...
# -DGENERATOR=... -DTABLE=... -DPYTHON=... -P
foreach(_var PROBE WORK_DIR EXPECTED GENERATOR TABLE PYTHON)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "run_cp932_table.cmake: ${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${LAUNCHER} ${PROBE} dump.txt report.txt
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${PROBE} failed: ${_result}")
endif()
execute_process(COMMAND ${PYTHON} ${GENERATOR} dump.txt cp932_table.cpp
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} cannot make a table of ${WORK_DIR}/dump.txt: ${_result}")
endif()

find_program(_diff diff)
set(_faults "")
foreach(_pair "${TABLE}|cp932_table.cpp" "${EXPECTED}|report.txt")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _want)
  list(GET _pair 1 _got)
  file(READ ${_want} _expected)
  file(READ ${WORK_DIR}/${_got} _actual)
  # A checkout may have turned LF into CR LF; the outputs have no raw CR.
  string(REPLACE "\r" "" _expected "${_expected}")
  if(NOT _actual STREQUAL _expected)
    if(_diff)
      execute_process(COMMAND ${_diff} -u ${_want} ${WORK_DIR}/${_got})
    endif()
    list(APPEND _faults "${WORK_DIR}/${_got} differs from ${_want}")
  endif()
endforeach()
if(_faults)
  list(JOIN _faults "\n" _text)
  message(FATAL_ERROR "${_text}")
endif()
message(STATUS "the table and the report match")
