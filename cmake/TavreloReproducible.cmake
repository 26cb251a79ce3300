# Release builds give the same bytes from any folder at any time, so that
# the packages made from the trees `make test` builds are reproducible:
# no path of the build machine in the objects (the sources and the build
# tree map to relative names), run paths of the build tree relative to the
# binary, and no link time in the PE headers. Debug builds keep their full
# paths for the debuggers.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
# The last map that matches wins: the build tree may lie inside the sources.
add_compile_options("$<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=;-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
if(WIN32)
  add_link_options("$<$<CONFIG:Release,MinSizeRel>:-Wl,--no-insert-timestamp>")
endif()
