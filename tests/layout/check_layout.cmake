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
# rules/, the pure rules (the settings file's text, the boss lists, which race,
# id and name counts as a boss), sits just above it: free of state and of the
# platform, it includes protocol/ only, so that the tool can use it too.
#
# The tools in TOOLS_DIR (tools/) stand outside the module: of src/ they may
# include the facts and the rules (`tool_rooms`), nothing else, so that they never
# restate or reach into what the module decides. One file of platform/ is open to
# them too (`tool_files`): the code page 932 table, which is data, so that the tool
# converts exactly as the module does. Their own headers are included without a
# folder.
#
#   cmake -DSOURCE_DIR=<repository>/src [-DTOOLS_DIR=<repository>/tools] -P check_layout.cmake
set(order host watch feedback position session codec platform rules protocol)
set(tool_rooms rules protocol)
set(tool_headers platform/cp932_table.h)
list(JOIN tool_rooms " and " tool_rooms_text)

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

set(tool_count 0)
if(DEFINED TOOLS_DIR)
  if(NOT IS_DIRECTORY "${TOOLS_DIR}")
    message(FATAL_ERROR "check_layout: no folder TOOLS_DIR=${TOOLS_DIR}")
  endif()
  file(GLOB_RECURSE tool_files RELATIVE "${TOOLS_DIR}" "${TOOLS_DIR}/*.h" "${TOOLS_DIR}/*.cpp")
  list(LENGTH tool_files tool_count)
  foreach(file IN LISTS tool_files)
    file(STRINGS "${TOOLS_DIR}/${file}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(([^/\"]+)/[^\"]*)\"")
        list(FIND tool_rooms "${CMAKE_MATCH_2}" allowed)
        list(FIND tool_headers "${CMAKE_MATCH_1}" allowedHeader)
        if(allowed EQUAL -1 AND allowedHeader EQUAL -1)
          list(APPEND faults "tools/${file}:${number}: a tool includes '${CMAKE_MATCH_1}' of the module, where only ${tool_rooms_text} (and ${tool_headers}) are open to tools")
        endif()
      endif()
    endforeach()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "check_layout: the folder order is broken:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "check_layout: ${count} files, every include runs down the order; "
               "${tool_count} files of tools include only ${tool_rooms_text}")
