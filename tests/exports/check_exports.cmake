# Checks what the built module shows the outside world: exactly the four entry
# points and the one for tools (SetDecisionSink), undecorated, and (for the DLL) imports from Windows' own DLLs only, so
# that a player needs no runtime besides the module, and never the sound library
# (winmm.dll), which the module loads only once a sound is set.
#   -DMODULE=<path> -DKIND=elf|pe -DTOOL=<nm or objdump>
set(expected "Initialize;RecvHook;SendHook;SetDecisionSink;Terminate")
# The tools' headings are read below: in the C locale, whatever the caller's
# (a Japanese one translates objdump's).
set(in_c_locale ${CMAKE_COMMAND} -E env LC_ALL=C LANGUAGE=)

if(KIND STREQUAL "elf")
  execute_process(COMMAND ${in_c_locale} ${TOOL} -D --defined-only ${MODULE}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${MODULE}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
    list(APPEND names ${name})
  endforeach()
else()
  execute_process(COMMAND ${in_c_locale} ${TOOL} -p ${MODULE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${MODULE}")
  endif()
  # The name table lists "[   n] Name" rows after its heading.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]*\\[[ 0-9]+\\] [^\n]+\n)+)"
         table "${out}")
  # Strip the "[   n] " prefixes before splitting: brackets upset CMake's lists.
  string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\] " "" table "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "[^\n]+" names "${table}")

  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${out}")
  # The system's sound library is loaded at run time, and only once a sound is
  # set: a DLL that imported it would load it (and all it loads) in every game.
  foreach(line IN LISTS imports)
    if(line MATCHES "[Ww][Ii][Nn][Mm][Mm]")
      message(FATAL_ERROR "the DLL imports ${line}: winmm.dll must be loaded only once a sound is set")
    endif()
  endforeach()
  set(allowed "KERNEL32.dll;msvcrt.dll;USER32.dll;ADVAPI32.dll;ntdll.dll")
  foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOUPPER "${dll}" upper)
    set(ok FALSE)
    foreach(a IN LISTS allowed)
      string(TOUPPER "${a}" au)
      if(upper STREQUAL au)
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      message(FATAL_ERROR "the DLL imports ${dll}, which is not part of Windows")
    endif()
    message(STATUS "imports ${dll}")
  endforeach()
endif()

list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports are '${names}', expected '${expected}'")
endif()
message(STATUS "exports ${names}")
