# The version resource of Tavrelo.dll, compiled by windres outside CMake's
# RC language, which would hand windres the compilers' options.
if(TAVRELO_WIN32)
  set(TAVRELO_RC_BITS 32)
else()
  set(TAVRELO_RC_BITS 64)
endif()
set(TAVRELO_RC_FLAGS 0)
set(TAVRELO_RC_PRIVATE "")
if(TAVRELO_VERSION_DIRTY)
  set(TAVRELO_RC_FLAGS VS_FF_PRIVATEBUILD)
  set(TAVRELO_RC_PRIVATE "      VALUE \"PrivateBuild\", \"built from sources with uncommitted changes\"")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavrelo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/tavrelo.rc @ONLY)
set(tavrelo_rc_object ${CMAKE_CURRENT_BINARY_DIR}/tavrelo_version.o)
add_custom_command(OUTPUT ${tavrelo_rc_object}
  COMMAND ${CMAKE_RC_COMPILER} -O coff -i tavrelo.rc -o ${tavrelo_rc_object}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tavrelo.rc
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} VERBATIM)
set_source_files_properties(${tavrelo_rc_object} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
target_sources(tavrelo PRIVATE ${tavrelo_rc_object})
