# Fails when a source outside platform/ includes a header of the structure-file
# libraries, which only the platform layer may use.
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hh ${SOURCE_DIR}/bench/*.cpp
     ${SOURCE_DIR}/bench/*.hh)
set(offenders)
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^#include <gemmi/")
  if(includes)
    list(APPEND offenders ${source})
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "only platform/ may include gemmi headers: ${offenders}")
endif()
