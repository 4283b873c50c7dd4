# Run by cpack before it builds the packages (CPACK_PRE_BUILD_SCRIPTS): the
# staged libstavemoor.so.0 must export what the symbols file lists.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/libstavemoor.so.0")
if(NOT staged)
  return()  # a package set without the runtime library
endif()
list(GET staged 0 library)
execute_process(COMMAND bash ${CPACK_STAVEMOOR_CHECK_SYMBOLS} ${library} ${CPACK_STAVEMOOR_SYMBOLS_FILE}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "libstavemoor.so.0 does not match its symbols file: no packages built")
endif()
