# cmake --install of the build tree into a fresh folder puts the programs into
# its bin folder, and the installed program runs.
#   cmake -DBINARY_DIR=... -DVERSION=... -P install.cmake
set(prefix ${BINARY_DIR}/install_test)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${log}")
endif()
execute_process(COMMAND ${prefix}/bin/Vardelin --version RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version MATCHES "^Vardelin ${VERSION}\nRMSD kernel path: (portable|avx2|avx512)\n$")
  message(FATAL_ERROR "the installed Vardelin --version gave '${version}' (status ${status})")
endif()
if(NOT EXISTS ${prefix}/bin/vardelin-tools)
  message(FATAL_ERROR "vardelin-tools was not installed into ${prefix}/bin")
endif()
file(REMOVE_RECURSE ${prefix})
