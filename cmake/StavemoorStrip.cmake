# Run at install time when stripping (cpack): takes from the ELF files under
# STAVEMOOR_STRIP_DIRS what dh_strip takes. CMake has already stripped the
# executables and shared libraries; the .comment and .note sections stay
# after it, and static libraries keep their debug sections.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(files "")
foreach(dir ${STAVEMOOR_STRIP_DIRS})
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${root}/${dir}/*")
  list(APPEND files ${found})
endforeach()
list(REMOVE_DUPLICATES files)
foreach(file ${files})
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  if(file MATCHES "\\.a$")
    set(options --strip-debug --enable-deterministic-archives)
  elseif(file MATCHES "\\.so(\\.[0-9]+)*$")
    set(options --strip-unneeded)
  else()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    set(options "")
  endif()
  execute_process(COMMAND "${STAVEMOOR_STRIP}" --remove-section=.comment --remove-section=.note
    ${options} "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
