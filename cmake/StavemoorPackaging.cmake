# The .deb packages (`cpack --preset package`). Two of them, because their
# users and dependencies differ: stavemoor-tools holds the commands, their
# man pages and bash completion, and depends only on the shared libraries
# the commands load (found by dpkg-shlibdeps); libstavemoor-dev holds the
# static libraries, headers, CMake package and stavemoor.pc, and depends on
# libfmt-dev, which linking them needs. One package would make everyone who
# only runs the commands install development files. Every command made with
# stavemoor_command() joins the first package by its install component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${STAVEMOOR_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "stavemoor-tools developers")
set(CPACK_PACKAGE_CONTACT "stavemoor-tools developers <maintainers@stavemoor.invalid>")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL commands dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_COMMANDS_PACKAGE_NAME ${STAVEMOOR_PACKAGE_NAME})
set(CPACK_DEBIAN_COMMANDS_PACKAGE_SECTION utils)
# Each description's first line is its package's summary.
set(CPACK_DEBIAN_COMMANDS_DESCRIPTION
  "Bakes a game's procedural scenery into per-landblock placement files
scenery-bake reads a game client's three DAT archives, replays bit for bit the
procedural scenery placement (trees, rocks, bushes) of the reference game
server and writes per-landblock JSON-lines placement files with SHA-256
sidecars and a manifest, refusing modded archives. scenery-worldgen writes
synthetic archives to try it on; stavemoor checks, shows and explains bakes.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libstavemoor-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libfmt-dev, libssl-dev, libpng-dev, nlohmann-json3-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "Static libraries and headers to bake game scenery in-process
The baker API of stavemoor-tools: one object opens a DAT directory and bakes
a landblock's scenery exactly as scenery-bake does, with the DAT archive
reader, the record decoders, the placement engine and the placement line
format beneath it. Ships a CMake package (find_package(stavemoor)) and
stavemoor.pc for pkg-config --static.")

include(CPack)
