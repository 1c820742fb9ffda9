# Builds the DLL alone, for debugging, as the README tells a maintainer to,
# then runs the tour on it against the shipped DLL: -Og without link-time
# optimisation, drawing exactly as the shipped build does.
# cmake -DSOURCE=<project> -DBUILD=<empty folder> -DORVO=<orvo> -DSHIPPED=<OrvoDD32.dll> -P own_dll_build.cmake
file(REMOVE_RECURSE ${BUILD})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/dll -B ${BUILD} -G Ninja
                        -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-i686.cmake -DORVO_DLL_DEBUG=ON
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the DLL alone failed (${status}):\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target OrvoDD32
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${BUILD}/OrvoDD32.dll OR NOT EXISTS ${BUILD}/OrvoDD32.dbg)
  message(FATAL_ERROR "building the target OrvoDD32 alone failed (${status}):\n${out}${err}")
endif()
if(EXISTS ${BUILD}/OrvoDD32Hostile.dll)
  message(FATAL_ERROR "the target OrvoDD32 built the test DLLs too")
endif()

# What the compiler says it was given, in the debug information.
execute_process(COMMAND i686-w64-mingw32-objdump --dwarf=info ${BUILD}/OrvoDD32.dbg
                RESULT_VARIABLE status OUTPUT_VARIABLE dwarf ERROR_QUIET)
string(REGEX MATCHALL "DW_AT_producer[^\n]*" producers "${dwarf}")
if(NOT status EQUAL 0 OR producers STREQUAL "")
  message(FATAL_ERROR "no debug information in ${BUILD}/OrvoDD32.dbg")
endif()
foreach(producer IN LISTS producers)
  if(NOT producer MATCHES " -Og " OR producer MATCHES "GIMPLE|-flto")
    message(FATAL_ERROR "not an -Og build without link-time optimisation: ${producer}")
  endif()
endforeach()

execute_process(COMMAND ${ORVO} run ${SOURCE}/scenes/tour.scene --dll ${BUILD}/OrvoDD32.dll --against ${SHIPPED}
                        --out ${BUILD}/out
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "run in step: 26 lines, 0 where the drivers part")
  message(FATAL_ERROR "the debug build does not draw the tour as the shipped one does (${status}):\n${out}${err}")
endif()
file(REMOVE_RECURSE ${BUILD})
