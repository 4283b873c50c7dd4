# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS), for
# what CPack 3.25's DEB generator cannot say:
# - a package with a shared library in /usr/lib gets postinst and postrm
#   scripts that call ldconfig, where Debian wants the dpkg trigger (lintian:
#   lacks-ldconfig-trigger, maintscript-calls-ldconfig): the scripts go,
#   `activate-noawait ldconfig` comes in their place;
# - it writes no Multi-Arch field: the packages named in
#   CPACK_STAVEMOOR_MULTIARCH_SAME get `Multi-Arch: same`.
foreach(deb ${CPACK_PACKAGE_FILES})
  set(root "${deb}.d")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${root}" COMMAND_ERROR_IS_FATAL ANY)
  set(changed FALSE)
  foreach(script postinst postrm)
    if(EXISTS "${root}/DEBIAN/${script}")
      file(STRINGS "${root}/DEBIAN/${script}" lines)
      if(lines MATCHES "ldconfig")
        file(REMOVE "${root}/DEBIAN/${script}")
        file(WRITE "${root}/DEBIAN/triggers" "activate-noawait ldconfig\n")
        set(changed TRUE)
      endif()
    endif()
  endforeach()
  file(READ "${root}/DEBIAN/control" control)
  if(control MATCHES "(^|\n)Package: ([^\n]+)" AND CMAKE_MATCH_2 IN_LIST CPACK_STAVEMOOR_MULTIARCH_SAME
     AND NOT control MATCHES "\nMulti-Arch:")
    string(STRIP "${control}" control)
    file(WRITE "${root}/DEBIAN/control" "${control}\nMulti-Arch: same\n")
    set(changed TRUE)
  endif()
  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${root}" "${deb}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${root}")
endforeach()
