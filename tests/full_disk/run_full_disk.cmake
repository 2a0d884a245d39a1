# The capture on a full disk: mounts a small disk (tmpfs, SIZE) as the game
# folder WORK_DIR/game, with this folder's padded settings file, and plays
# script.txt into MODULE, which fills the disk. Then it writes a short settings
# file, which frees most of the disk, and plays after_freeing.txt: a second
# session in the same capture. (A script with a `settings` line would run in a
# game folder of the tool's own, off the small disk, so the settings file is
# changed here between the two runs.) Last it replays the capture with --check
# in a folder of its own. The capture must say where a write failed, end
# every line in CR LF, hold the second session on lines of its
# own, and replay as captured.
#   cmake -DTOOL=... -DMODULE=... -DWORK_DIR=... -DSIZE=20k [-DLAUNCHER=...] -P run_full_disk.cmake
# Mounting needs root: without it the case is skipped, with a message that says so.
foreach(_var TOOL MODULE WORK_DIR SIZE)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "run_full_disk.cmake: ${_var} is not set")
  endif()
endforeach()
set(_here ${CMAKE_CURRENT_LIST_DIR})
set(_game ${WORK_DIR}/game)
set(_replay ${WORK_DIR}/replay)

execute_process(COMMAND umount ${_game} OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${_game} ${_replay})
execute_process(COMMAND mount -t tmpfs -o size=${SIZE} tmpfs ${_game}
                RESULT_VARIABLE _mounted OUTPUT_QUIET ERROR_VARIABLE _why)
if(NOT _mounted EQUAL 0)
  message("full-disk case skipped: cannot mount a small disk here (${_why})")
  return()
endif()

file(MAKE_DIRECTORY ${_game}/mod)
file(COPY_FILE ${_here}/mod_fenwatch.ini ${_game}/mod/mod_fenwatch.ini)
file(RELATIVE_PATH _module ${_game} ${MODULE})
file(RELATIVE_PATH _script ${_game} ${_here}/script.txt)
file(RELATIVE_PATH _after ${_game} ${_here}/after_freeing.txt)
execute_process(COMMAND ${LAUNCHER} ${TOOL} --plain --mask-time ${_module} ${_script}
                WORKING_DIRECTORY ${_game}
                OUTPUT_FILE ${WORK_DIR}/output.txt
                ERROR_VARIABLE _stderr
                RESULT_VARIABLE _played)
if(_played EQUAL 0)
  file(WRITE ${_game}/mod/mod_fenwatch.ini
       "[FenWatch]\r\nLogFile=\r\nLightNum=20\r\nLightInterval=300\r\nCaptureFile=capture.txt\r\nCaptureLimit=65536\r\n")
  execute_process(COMMAND ${LAUNCHER} ${TOOL} --plain --mask-time ${_module} ${_after}
                  WORKING_DIRECTORY ${_game}
                  OUTPUT_FILE ${WORK_DIR}/output_after_freeing.txt
                  ERROR_VARIABLE _stderr
                  RESULT_VARIABLE _played)
endif()
if(EXISTS ${_game}/capture.txt)
  file(COPY_FILE ${_game}/capture.txt ${WORK_DIR}/capture.txt)
endif()
execute_process(COMMAND umount ${_game} RESULT_VARIABLE _unmounted ERROR_QUIET)
if(NOT _unmounted EQUAL 0)
  execute_process(COMMAND umount -l ${_game})
endif()
if(NOT _played EQUAL 0)
  message(FATAL_ERROR "playing the script failed (exit ${_played}): ${_stderr}")
endif()
if(NOT EXISTS ${WORK_DIR}/capture.txt)
  message(FATAL_ERROR "no capture was written")
endif()

# Read as bytes (a text read drops the CRs), one "xx " a byte.
file(READ ${WORK_DIR}/capture.txt _hex HEX)
string(REGEX REPLACE "(..)" "\\1 " _bytes "${_hex}")
function(bytes_of text out)
  string(HEX "${text}" _h)
  string(REGEX REPLACE "(..)" "\\1 " _h "${_h}")
  set(${out} "${_h}" PARENT_SCOPE)
endfunction()
# The step a write failed in is cut off, and a gap line stands in its place;
# the first session ends with whole steps, and the second starts on a line of
# its own. The player hears of the first failed write once.
bytes_of(": not recorded, a write failed (a full disk?)\r\n" _gapLine)
string(FIND "${_bytes}" "${_gapLine}" _cut)
if(_cut EQUAL -1)
  message(FATAL_ERROR "the capture has no gap line saying a write failed: did the disk fill?")
endif()
file(READ ${WORK_DIR}/output.txt _output)
string(REGEX MATCHALL "writelog [^\n]*" _said "${_output}")
list(LENGTH _said _saidCount)
if(NOT _saidCount EQUAL 1 OR NOT _said MATCHES "83 4C 83 83 83 76 83 60 83 83 83 74 83 40 83 43 83 8B 82 C9 8F 91 82 AB")
  message(FATAL_ERROR "the host's logger did not hear of the failed write once: ${_said}")
endif()
bytes_of("\r\n# fenwatch capture: " _secondSession)
string(FIND "${_bytes}" "${_secondSession}" _second)
if(_second EQUAL -1)
  message(FATAL_ERROR "the second session does not start on a line of its own")
endif()
string(REPLACE "0d 0a " "" _rest "${_bytes}")
string(FIND "${_rest}" "0a " _bareLf)
string(FIND "${_rest}" "0d " _bareCr)
if(NOT _bareLf EQUAL -1 OR NOT _bareCr EQUAL -1)
  message(FATAL_ERROR "a line of the capture does not end in CR LF")
endif()
bytes_of("recv raw 0000520C0000000000000000471300040010F00000000101" _after)
string(FIND "${_bytes}" "${_after}" _found)
if(_found EQUAL -1)
  message(FATAL_ERROR "the packets after the disk was freed are not in the capture")
endif()

file(COPY_FILE ${WORK_DIR}/capture.txt ${_replay}/capture.txt)
execute_process(COMMAND ${LAUNCHER} ${TOOL} --check ${_module} capture.txt
                WORKING_DIRECTORY ${_replay}
                OUTPUT_VARIABLE _report
                ERROR_VARIABLE _stderr
                RESULT_VARIABLE _checked)
message("${_report}")
if(NOT _checked EQUAL 0 OR NOT _report MATCHES "(^|\n)check: [0-9]+ steps, [0-9]+ effects, all as captured")
  message(FATAL_ERROR "the capture does not replay as captured (exit ${_checked}): ${_stderr}")
endif()
