# The release's version, from one place: the project version of
# CMakeLists.txt, with "-dirty" when the checkout holds changes that are not
# committed (modified or new files, .gitignore aside), so that no build of
# other bytes carries a clean version. Also SOURCE_DATE_EPOCH: the caller's,
# or else the time of the last commit.
#
# Included after project(): sets TAVRELO_VERSION_FULL, TAVRELO_VERSION_DIRTY
# and TAVRELO_SOURCE_DATE_EPOCH. As a script (cmake -P this file): prints
# "VERSION EPOCH", for the packaging scripts and the Python build backend.
get_filename_component(tavrelo_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(CMAKE_SCRIPT_MODE_FILE)
  file(STRINGS "${tavrelo_root}/CMakeLists.txt" line REGEX "^project\\(Tavrelo VERSION " LIMIT_COUNT 1)
  string(REGEX REPLACE "^project\\(Tavrelo VERSION ([0-9.]+).*" "\\1" PROJECT_VERSION "${line}")
endif()

set(TAVRELO_VERSION_DIRTY OFF)
set(TAVRELO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
find_program(TAVRELO_GIT git)
mark_as_advanced(TAVRELO_GIT)
# A source tree without its history (an sdist, an archive) has only the
# project version.
if(EXISTS "${tavrelo_root}/.git" AND TAVRELO_GIT)
  execute_process(COMMAND "${TAVRELO_GIT}" -C "${tavrelo_root}" status --porcelain
                  RESULT_VARIABLE status OUTPUT_VARIABLE changes ERROR_QUIET)
  # A status git cannot give is no proof of a clean tree.
  if(NOT status EQUAL 0 OR NOT changes STREQUAL "")
    set(TAVRELO_VERSION_DIRTY ON)
  endif()
  if(TAVRELO_SOURCE_DATE_EPOCH STREQUAL "")
    execute_process(COMMAND "${TAVRELO_GIT}" -C "${tavrelo_root}" log -1 --format=%ct
                    OUTPUT_VARIABLE TAVRELO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
endif()
if(NOT TAVRELO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(TAVRELO_SOURCE_DATE_EPOCH 315532800)  # 1980-01-01, the first date a zip file can hold
endif()
set(TAVRELO_VERSION_FULL ${PROJECT_VERSION})
if(TAVRELO_VERSION_DIRTY)
  string(APPEND TAVRELO_VERSION_FULL "-dirty")
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${TAVRELO_VERSION_FULL} ${TAVRELO_SOURCE_DATE_EPOCH}")
else()
  # What the build tree was configured with, for the packaging's check that
  # the trees it takes are those of the current sources.
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/tavrelo-version.txt" CONTENT "${TAVRELO_VERSION_FULL}\n")
endif()
