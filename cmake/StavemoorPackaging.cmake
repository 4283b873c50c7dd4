# The .deb packages (`cpack --preset package`, or cpack over the ci build).
# One per install component, because their users and dependencies differ:
#   libstavemoor0    (runtime)  libstavemoor.so.0 and the file it names;
#   libstavemoor-dev (dev)      static libraries, headers, the .so link, the
#                               CMake package and the .pc files;
#   stavemoor-tools  (commands) the commands, their man pages, the bash
#                               completion and the consumer documentation;
#   python3-stavemoor (python)  the Python package for Debian's python3.
# dpkg-shlibdeps finds what the ELF files load. Every command made with
# stavemoor_command() joins stavemoor-tools by its component. A package more
# is one stavemoor_deb_component() call (and its install rules' COMPONENT).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${STAVEMOOR_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The scenery-bake developers")
set(CPACK_PACKAGE_CONTACT "The scenery-bake developers <maintainers@stavemoor.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${STAVEMOOR_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The ldconfig trigger and Multi-Arch, which CPack cannot write.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/StavemoorDebFixup.cmake)
set(CPACK_STAVEMOOR_MULTIARCH_SAME "")

# Debian's copyright file (machine-readable format) from LICENSE, and the
# changelog, gzipped as dh_installchangelogs does (the version has no Debian
# revision, so the package is native and the file is changelog.gz).
set(debian_dir ${PROJECT_SOURCE_DIR}/cmake/debian)
file(STRINGS ${debian_dir}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^${STAVEMOOR_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog must begin with an entry for "
    "${STAVEMOOR_PACKAGE_NAME} ${PROJECT_VERSION}, not: ${changelog_head}")
endif()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license_text "${license_text}")
string(REGEX REPLACE "\n$" "" license_text "${license_text}")
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " license_text " ${license_text}")
set(debian_copyright ${PROJECT_BINARY_DIR}/debian/copyright)
file(CONFIGURE OUTPUT ${debian_copyright} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: scenery-bake

Files: *
Copyright: 2026 The scenery-bake developers
License: Expat

License: Expat
${license_text}
")
set(debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
execute_process(COMMAND gzip -9 --no-name --stdout ${debian_dir}/changelog
  OUTPUT_FILE ${debian_changelog} COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${debian_dir}/changelog ${PROJECT_SOURCE_DIR}/LICENSE)

# Packages strip their ELF files as dh_strip does: beyond CMake's strip,
# the .comment and .note sections, and the debug symbols of static libraries.
set(STAVEMOOR_STRIP_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/StavemoorStrip.cmake)

# stavemoor_deb_component(COMPONENT PACKAGE name SECTION section DESCRIPTION text
#   [DEPENDS ...] [RECOMMENDS ...] [MULTIARCH same]): the .deb of one
# install component, with the copyright file and changelog every package
# carries and its ELF files stripped for packaging.
set(CPACK_COMPONENTS_ALL "")
function(stavemoor_deb_component component)
  cmake_parse_arguments(ARG "" "PACKAGE;SECTION;DESCRIPTION;DEPENDS;RECOMMENDS;MULTIARCH" ""
    ${ARGN})
  # A ";" in a value splits it into a list: the rest would be lost.
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "stavemoor_deb_component(${component}): stray ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${ARG_PACKAGE} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${ARG_SECTION} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${ARG_DESCRIPTION}" PARENT_SCOPE)
  if(ARG_DEPENDS)
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${ARG_DEPENDS}" PARENT_SCOPE)
  endif()
  if(ARG_RECOMMENDS)
    set(CPACK_DEBIAN_${upper}_PACKAGE_RECOMMENDS "${ARG_RECOMMENDS}" PARENT_SCOPE)
  endif()
  if(ARG_MULTIARCH STREQUAL "same")
    set(CPACK_STAVEMOOR_MULTIARCH_SAME ${CPACK_STAVEMOOR_MULTIARCH_SAME} ${ARG_PACKAGE} PARENT_SCOPE)
  endif()
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
  install(FILES ${debian_copyright} ${debian_changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ARG_PACKAGE} COMPONENT ${component})
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      set(STAVEMOOR_STRIP \"${CMAKE_STRIP}\")
      set(STAVEMOOR_STRIP_DIRS \"${CMAKE_INSTALL_BINDIR};${CMAKE_INSTALL_LIBDIR};lib\")
      include(\"${STAVEMOOR_STRIP_SCRIPT}\")
    endif()
    " COMPONENT ${component})
endfunction()

# Each description's first line is its package's summary.
# The libraries live in the multiarch directory, so two architectures'
# packages can be installed side by side.
stavemoor_deb_component(runtime PACKAGE libstavemoor0 SECTION libs MULTIARCH same
  DESCRIPTION "Library to bake a game's procedural scenery in-process
The baker API of stavemoor-tools as one shared library: one object opens a
DAT directory and bakes a landblock's scenery exactly as scenery-bake does,
with the DAT archive reader, the record decoders, the placement engine and
the placement line format beneath it.")

# The symbols file (the C interface and the C++ API) goes into libstavemoor0's control area
# (dpkg-shlibdeps reads it for the programs that link the library), and the
# staged library is held to it before any package is built: an ABI break of
# stavemoor.h fails `cpack` (cmake/check-symbols.sh, also a test).
set(STAVEMOOR_SYMBOLS_FILE ${debian_dir}/libstavemoor0.symbols)
configure_file(${STAVEMOOR_SYMBOLS_FILE} ${PROJECT_BINARY_DIR}/debian/runtime/symbols COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/symbols)
set(CPACK_STAVEMOOR_CHECK_SYMBOLS ${PROJECT_SOURCE_DIR}/cmake/check-symbols.sh)
set(CPACK_STAVEMOOR_SYMBOLS_FILE ${STAVEMOOR_SYMBOLS_FILE})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/StavemoorCheckSymbols.cmake)

stavemoor_deb_component(dev PACKAGE libstavemoor-dev SECTION libdevel MULTIARCH same
  DEPENDS "libstavemoor0 (= ${PROJECT_VERSION}), nlohmann-json3-dev, libfmt-dev, libssl-dev"
  DESCRIPTION "Headers and libraries to bake game scenery in-process
The baker API of stavemoor-tools: one object opens a DAT directory and bakes
a landblock's scenery exactly as scenery-bake does, with the DAT archive
reader, the record decoders, the placement engine and the placement line
format beneath it. Holds the headers, the static libraries, the link to
libstavemoor.so.0, a CMake package (find_package(stavemoor), targets
stavemoor::stavemoor and stavemoor::shared) and the pkg-config files
stavemoor (static, with --static) and stavemoor-shared.")

stavemoor_deb_component(commands PACKAGE ${STAVEMOOR_PACKAGE_NAME} SECTION utils
  RECOMMENDS "bash-completion"
  DESCRIPTION "Bakes a game's procedural scenery into per-landblock placement files
scenery-bake reads a game client's three DAT archives, replays bit for bit the
procedural scenery placement (trees, rocks, bushes) of the reference game
server and writes per-landblock JSON-lines placement files with SHA-256
sidecars and a manifest, refusing modded archives. scenery-worldgen writes
synthetic archives to try it on, and stavemoor checks, shows and explains
bakes.")

if(TARGET stavemoor_python)
  stavemoor_deb_component(python PACKAGE python3-stavemoor SECTION python
    DEPENDS "${STAVEMOOR_PYTHON_DEPENDS}"
    DESCRIPTION "Python module to bake game scenery in-process
The baker API of stavemoor-tools for Python 3: stavemoor.Baker opens a DAT
directory and bakes a landblock's scenery exactly as scenery-bake does, into
a NumPy structured array with one field per placement line key. explain
yields the engine's decisions as dicts, read_bake_dir and verify read and
check a bake directory. Ships type stubs.")
endif()

# What a consumer of a bake reads: the directory's format, the line's JSON
# Schema, explain's output and the record shapes it refers to, the exports.
install(FILES ${PROJECT_SOURCE_DIR}/docs/bake-format.md
  ${PROJECT_SOURCE_DIR}/docs/placement-line.schema.json ${PROJECT_SOURCE_DIR}/docs/explain.md
  ${PROJECT_SOURCE_DIR}/docs/formats.md ${PROJECT_SOURCE_DIR}/docs/export.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${STAVEMOOR_PACKAGE_NAME} COMPONENT commands)

include(CPack)
