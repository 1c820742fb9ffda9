# Writes OUT with the commit the source tree is at (and "-modified" for
# uncommitted changes), or "unknown" outside a git checkout. configure_file
# leaves OUT untouched when nothing changed, so nothing is rebuilt then.
# cmake -DSOURCE=<tree> -DIN=<template> -DOUT=<file> -P commit.cmake
set(ORVO_COMMIT unknown)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${SOURCE}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD WORKING_DIRECTORY ${SOURCE}
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    set(ORVO_COMMIT ${commit})
    execute_process(COMMAND ${GIT_EXECUTABLE} diff --quiet HEAD WORKING_DIRECTORY ${SOURCE}
                    RESULT_VARIABLE dirty ERROR_QUIET)
    if(NOT dirty EQUAL 0)
      set(ORVO_COMMIT ${commit}-modified)
    endif()
  endif()
endif()
configure_file(${IN} ${OUT} @ONLY)
