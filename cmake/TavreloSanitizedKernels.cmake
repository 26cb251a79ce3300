# Compile options of the kernel units in a sanitized tree, where the kernels
# are checked, not timed:
#   tavrelo_sanitized_kernels(SOURCES <level units> NETWORKS <network units>)
# -O1: at -O3 the median units take the compiler minutes each. Line tables
# only (-g1): the sanitizers' reports still name file and line, without the
# variables' locations that the big vector functions take long to track.
# The address checks are calls, not inline code: every load and store stays
# checked, and the compiler allocates registers in far smaller functions.
# The generated networks' one huge function is vector minima and maxima,
# where the undefined-behaviour checks find nothing to check; the address
# checks of their loads and stores stay.
function(tavrelo_sanitized_kernels)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "SOURCES;NETWORKS")
  set(options -O1 -g1)
  if(TAVRELO_SANITIZE MATCHES "address")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND options --param=asan-instrumentation-with-call-threshold=0)
    elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      list(APPEND options -mllvm -asan-instrumentation-with-call-threshold=0)
    endif()
  endif()
  set_property(SOURCE ${arg_SOURCES} APPEND PROPERTY COMPILE_OPTIONS ${options})
  if(arg_NETWORKS)
    set_property(SOURCE ${arg_NETWORKS} APPEND PROPERTY COMPILE_OPTIONS -g0 -fno-sanitize=undefined)
  endif()
endfunction()
