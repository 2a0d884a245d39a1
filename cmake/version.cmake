# The version a build carries. The number is project(fenwatch VERSION ...) in
# CMakeLists.txt: the version that is, or will be, released. While CHANGELOG.md
# holds entries under "## Unreleased", what the build makes is not that release,
# and says so: the number gets the pre-release mark "-dev" (1.2.0-dev) in the zip's
# name, the player's files, the capture header and the DLL's resource. The plain
# number appears only when every entry stands under a version's heading.
#
# Releasing is therefore: the heading "## Unreleased" becomes "## <version>".
# After a release, the first new entry under "## Unreleased" goes with the next
# version in project(); the test version_mentions fails otherwise.

# Sets `out` to the text under "## Unreleased" in `changelog` (empty when there
# is no such heading or nothing under it but blank lines).
function(fenwatch_unreleased_entries changelog out)
  file(READ "${changelog}" _text)
  set(_entries "")
  string(FIND "${_text}" "\n## Unreleased\n" _at)
  if(_at GREATER_EQUAL 0)
    # Past "\n## Unreleased", keeping its line end, so that a heading on the
    # very next line is found as "\n## " too.
    math(EXPR _from "${_at} + 14")
    string(SUBSTRING "${_text}" ${_from} -1 _rest)
    string(FIND "${_rest}" "\n## " _end)
    if(_end GREATER_EQUAL 0)
      string(SUBSTRING "${_rest}" 0 ${_end} _rest)
    endif()
    string(STRIP "${_rest}" _entries)
  endif()
  set(${out} "${_entries}" PARENT_SCOPE)
endfunction()

# Sets `out` to the version the build carries: `number`, or `number`-dev while
# `changelog` has unreleased entries.
function(fenwatch_build_version changelog number out)
  fenwatch_unreleased_entries("${changelog}" _entries)
  if(_entries STREQUAL "")
    set(${out} "${number}" PARENT_SCOPE)
  else()
    set(${out} "${number}-dev" PARENT_SCOPE)
  endif()
endfunction()
