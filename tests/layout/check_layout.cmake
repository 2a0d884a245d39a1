# Holds the module's folders to their order. Each folder of src/ is a room with
# one job, and includes run one way, from the exports down to the platform:
#
#   host -> watch -> feedback -> position -> session -> codec -> platform -> rules -> protocol
#
# A file may include headers of its own folder and of any folder after it, never
# of one before it; so the folder graph has no cycle. protocol/, the facts of the
# game protocol that the module knows (opcodes, settings keys, boss races and
# names, element layouts, texts), is last: it includes nothing of the module, so
# that fenwatch-replay can include it too. Only platform/ may test
# _WIN32: everything above it is the same code on both builds. A folder missing
# from the order fails too, so that a new room is placed before it is used.
#
#   cmake -DSOURCE_DIR=<repository>/src -P check_layout.cmake
set(order host watch feedback position session codec platform rules protocol)

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_layout: no folder SOURCE_DIR=${SOURCE_DIR}")
endif()

set(faults "")
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.(h|cpp)$")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" room "${file}")
  list(FIND order "${room}" rank)
  if(rank EQUAL -1 OR file STREQUAL room)
    list(APPEND faults "${file}: folder '${room}' is not in the order")
    continue()
  endif()

  file(STRINGS "${SOURCE_DIR}/${file}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/")
      set(target "${CMAKE_MATCH_1}")
      list(FIND order "${target}" targetRank)
      if(targetRank EQUAL -1)
        list(APPEND faults "${file}:${number}: includes from '${target}', which is not in the order")
      elseif(targetRank LESS rank)
        list(APPEND faults "${file}:${number}: ${room} includes ${target}, which comes before it")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"" )
      list(APPEND faults "${file}:${number}: include without its folder: ${line}")
    endif()
    if(NOT room STREQUAL "platform" AND line MATCHES "_WIN32")
      list(APPEND faults "${file}:${number}: tests _WIN32 outside platform/")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "check_layout: the folder order is broken:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "check_layout: ${count} files, every include runs down the order")
