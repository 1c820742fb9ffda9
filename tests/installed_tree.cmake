# Installs the build into a fresh prefix, then runs the installed orvo there:
# it must find the installed DLL and the installed example scenes.
# cmake -DBUILD=<build dir> -DPREFIX=<empty folder> -P installed_tree.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file bin/orvo lib/orvo/OrvoDD32.dll lib/orvo/OrvoDD32.dbg share/orvo/scenes/tour.scene)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "the install left no ${file}")
  endif()
endforeach()

execute_process(COMMAND ${PREFIX}/bin/orvo selfcheck --driver dll WORKING_DIRECTORY ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "driver: ${PREFIX}/lib/orvo/OrvoDD32.dll")
  message(FATAL_ERROR "the installed orvo did not load the installed DLL (${status}):\n${out}${err}")
endif()

execute_process(COMMAND ${PREFIX}/bin/orvo run tour.scene --driver dll --out ${PREFIX}/out WORKING_DIRECTORY ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/out/tour.png)
  message(FATAL_ERROR "the installed orvo did not run the installed tour on the DLL (${status}):\n${out}${err}")
endif()
# Without its DLL an installed orvo says so: it never falls back to the
# build's.
file(REMOVE ${PREFIX}/lib/orvo/OrvoDD32.dll)
execute_process(COMMAND ${PREFIX}/bin/orvo selfcheck --driver dll WORKING_DIRECTORY ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "${PREFIX}/lib/orvo/OrvoDD32.dll, and that is missing" OR out MATCHES "${BUILD}")
  message(FATAL_ERROR "an installed orvo without its DLL did not refuse to run (${status}):\n${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
