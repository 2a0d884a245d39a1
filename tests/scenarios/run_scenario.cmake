# Runs one scenario: fenwatch-replay plays SCENARIO/script.txt into MODULE from a
# clean folder WORK_DIR/game (with SCENARIO/mod_fenwatch.ini as
# game/mod/mod_fenwatch.ini when the scenario has one), and its output must equal
# SCENARIO/expected.txt; on a difference a unified diff is printed.
#   cmake -DTOOL=... -DMODULE=... -DSCENARIO=... -DWORK_DIR=... [-DLAUNCHER=...]
#         [-DVERSION=...] -P run_scenario.cmake
# VERSION, the project's version, stands as <version> in a check's line that
# names the tool's version, so that a new version changes no expected output.
# SCENARIO/args, when present, holds extra options for the tool (e.g. --no-logger;
# --check for a capture, which then replaces --plain --mask-time; --color never
# for the output for people, its heading left out).
# With -DDUMP=ON no module is loaded: the tool prints SCENARIO/packets.txt as it
# encodes it (--dump). The output is kept in WORK_DIR/output.txt.
if(DUMP)
  set(MODULE "")
endif()
foreach(_var TOOL SCENARIO WORK_DIR)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "run_scenario.cmake: ${_var} is not set")
  endif()
endforeach()

set(_game ${WORK_DIR}/game)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${_game})
if(EXISTS ${SCENARIO}/mod_fenwatch.ini)
  file(MAKE_DIRECTORY ${_game}/mod)
  file(COPY_FILE ${SCENARIO}/mod_fenwatch.ini ${_game}/mod/mod_fenwatch.ini)
endif()

if(NOT DUMP AND NOT MODULE)
  message(FATAL_ERROR "run_scenario.cmake: MODULE is not set")
endif()

# --plain: the exact one-line-per-event output that expected.txt holds (the
# tool's default output is for people). A scenario whose args say --check
# replays a capture: its expected.txt holds the check's report instead.
set(_extra "")
if(EXISTS ${SCENARIO}/args)
  file(READ ${SCENARIO}/args _extra)
  string(STRIP "${_extra}" _extra)
  separate_arguments(_extra UNIX_COMMAND "${_extra}")
endif()
list(FIND _extra --check _check)
list(FIND _extra --color _human)
if(_check GREATER -1)
  set(_args ${_extra})
elseif(_human GREATER -1)
  # The output for people (args "--color never"): the tool's notes, which must
  # say what the module did. Its heading, which names the module, is left out.
  set(_args --mask-time ${_extra})
else()
  set(_args --plain --mask-time ${_extra})
endif()

# The module and the script by paths relative to the game folder: a Windows
# program under Wine sees that folder as its current directory and reaches them
# the same way, whatever drive letters the Wine prefix has.
if(DUMP)
  file(RELATIVE_PATH _script ${_game} ${SCENARIO}/packets.txt)
  set(_args --dump ${_script})
else()
  file(RELATIVE_PATH _module ${_game} ${MODULE})
  file(RELATIVE_PATH _script ${_game} ${SCENARIO}/script.txt)
  list(APPEND _args ${_module} ${_script})
endif()

string(TIMESTAMP _start "%s")
execute_process(COMMAND ${LAUNCHER} ${TOOL} ${_args}
                WORKING_DIRECTORY ${_game}
                OUTPUT_FILE ${WORK_DIR}/output.txt
                ERROR_VARIABLE _stderr
                RESULT_VARIABLE _result)
string(TIMESTAMP _end "%s")
math(EXPR _seconds "${_end} - ${_start}")
if(NOT _stderr STREQUAL "")
  message("${_stderr}")
endif()

file(READ ${WORK_DIR}/output.txt _actual)
if(_human GREATER -1)
  string(FIND "${_actual}" "\n" _eol)
  math(EXPR _eol "${_eol} + 1")
  string(SUBSTRING "${_actual}" ${_eol} -1 _actual)
  file(WRITE ${WORK_DIR}/output.txt "${_actual}")
endif()
if(_check GREATER -1 AND DEFINED VERSION AND NOT VERSION STREQUAL "")
  string(REPLACE "; this is fenwatch-replay ${VERSION}\n" "; this is fenwatch-replay <version>\n"
         _actual "${_actual}")
  file(WRITE ${WORK_DIR}/output.txt "${_actual}")
endif()
if(NOT EXISTS ${SCENARIO}/expected.txt)
  message("${_actual}")
  message(FATAL_ERROR "${SCENARIO} has no expected.txt: review the output above (kept in "
                      "${WORK_DIR}/output.txt, exit status ${_result}) and save it as expected.txt")
endif()
file(READ ${SCENARIO}/expected.txt _expected)
# A checkout may have turned LF into CR LF; the output's own CRs are escaped.
string(REPLACE "\r" "" _expected "${_expected}")
set(_same TRUE)
if(NOT _actual STREQUAL _expected)
  set(_same FALSE)
  find_program(_diff diff)
  if(_diff)
    execute_process(COMMAND ${_diff} -u ${SCENARIO}/expected.txt ${WORK_DIR}/output.txt)
  endif()
endif()
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "fenwatch-replay exited with ${_result} (output: ${WORK_DIR}/output.txt)")
endif()
if(NOT _same)
  message(FATAL_ERROR "output ${WORK_DIR}/output.txt differs from ${SCENARIO}/expected.txt")
endif()
message(STATUS "scenario output matches ${SCENARIO}/expected.txt (${_seconds} s)")
