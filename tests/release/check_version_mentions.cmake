# One version, one content. The number lives in CMakeLists.txt only; the build
# marks it "-dev" while CHANGELOG.md has unreleased entries (cmake/version.cmake).
# Fails when:
# - the changelog has unreleased entries and a heading for the number already:
#   a second, different build would carry a released version's name (or, marked,
#   a name that sorts before it);
# - the changelog has none and no heading for the number: a release without a
#   record of what it holds;
# - the version the build was configured with is not the one the changelog now
#   gives (configure again);
# - README.md does not name the number.
# Called by CTest: cmake -DNUMBER=... -DVERSION=... -DSOURCE=... -P check_version_mentions.cmake
include(${SOURCE}/cmake/version.cmake)
file(READ ${SOURCE}/README.md _readme)
file(READ ${SOURCE}/CHANGELOG.md _changelog)
fenwatch_unreleased_entries(${SOURCE}/CHANGELOG.md _entries)
fenwatch_build_version(${SOURCE}/CHANGELOG.md ${NUMBER} _now)
string(REPLACE "." "\\." _n "${NUMBER}")
set(_bad "")
set(_released FALSE)
if(_changelog MATCHES "\n## ${_n}\n")
  set(_released TRUE)
endif()
if(NOT _entries STREQUAL "" AND _released)
  list(APPEND _bad "CHANGELOG.md has unreleased entries, but ${NUMBER} is released already: set the next version in project() of CMakeLists.txt")
endif()
if(_entries STREQUAL "" AND NOT _released)
  list(APPEND _bad "CHANGELOG.md has no unreleased entries and no heading \"## ${NUMBER}\"")
endif()
if(NOT VERSION STREQUAL _now)
  list(APPEND _bad "the build carries ${VERSION}, the changelog now gives ${_now}: configure again")
endif()
if(NOT _readme MATCHES "The version, now \\*\\*${_n}\\*\\*")
  list(APPEND _bad "README.md does not say \"The version, now **${NUMBER}**\"")
endif()
if(NOT _readme MATCHES "mod_fenwatch-${_n}\\.zip")
  list(APPEND _bad "README.md does not name mod_fenwatch-${NUMBER}.zip")
endif()
if(_bad)
  list(JOIN _bad "\n" _message)
  message(FATAL_ERROR "${_message}\n(the version in CMakeLists.txt is ${NUMBER})")
endif()
message(STATUS "version ${VERSION}: the changelog and README.md agree")
