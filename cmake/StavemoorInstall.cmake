# What `cmake --install` puts in place for consumers, beside the commands
# (stavemoor_command installs those): the libraries made with PUBLIC_HEADERS,
# static, and libstavemoor.so.0 made of the same objects; their include/
# folders, the CMake package `stavemoor`, `stavemoor.pc` (static) and
# `stavemoor-shared.pc`. A static library's private dependencies ({fmt}, libm,
# libcrypto) travel with it; the shared library links them itself.
# CLI11 belongs to the commands alone and stays out.
# Install components: `runtime` (the .so.0), `dev` (everything to build
# against it) and `commands`; StavemoorPackaging makes one .deb of each.
include(CMakePackageConfigHelpers)

# The completion script registers itself for every command.
get_property(STAVEMOOR_COMMAND_NAMES GLOBAL PROPERTY STAVEMOOR_COMMANDS)
string(REPLACE ";" " " STAVEMOOR_COMMAND_NAMES "${STAVEMOOR_COMMAND_NAMES}")
configure_file(${PROJECT_SOURCE_DIR}/tools/completions/stavemoor-tools.bash.in
  ${STAVEMOOR_COMPLETION} @ONLY)

get_property(libraries GLOBAL PROPERTY STAVEMOOR_INSTALLED_LIBRARIES)

# stavemoor::stavemoor, the umbrella a consumer links for the whole API. (The
# target is not called `stavemoor`: the companion command has that name.)
add_library(stavemoor_all INTERFACE)
set_target_properties(stavemoor_all PROPERTIES EXPORT_NAME stavemoor)
target_link_libraries(stavemoor_all INTERFACE ${libraries})
add_library(stavemoor::stavemoor ALIAS stavemoor_all)

# libstavemoor.so.0: the objects of every installed library, exporting the
# symbols cmake/libstavemoor.map lists one by one (the C interface and the
# C++ API of docs/library.md; cmake/abi/abi_lists.py writes and checks the
# list). stavemoor::shared carries
# the headers' usage requirements but none of the static libraries. A library
# created with stavemoor_library(... PUBLIC_HEADERS ...) joins it by itself.
set(shared_objects "")
set(shared_private_deps "")
add_library(stavemoor_shared SHARED)
foreach(library ${libraries})
  list(APPEND shared_objects $<TARGET_OBJECTS:${library}>)
  get_target_property(source_dir ${library} SOURCE_DIR)
  target_include_directories(stavemoor_shared INTERFACE
    $<BUILD_INTERFACE:${source_dir}/include>)
  # What the library links beyond the project's own libraries: its public
  # dependencies are the shared library's too, its private ones are linked in.
  get_target_property(direct ${library} LINK_LIBRARIES)
  get_target_property(public ${library} INTERFACE_LINK_LIBRARIES)
  foreach(dep IN LISTS direct)
    if(dep AND NOT dep IN_LIST libraries)
      if(dep IN_LIST public)
        target_link_libraries(stavemoor_shared PUBLIC ${dep})
      else()
        list(APPEND shared_private_deps ${dep})
      endif()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES shared_private_deps)
target_sources(stavemoor_shared PRIVATE ${shared_objects})
target_link_libraries(stavemoor_shared PRIVATE ${shared_private_deps})
target_include_directories(stavemoor_shared INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_options(stavemoor_shared INTERFACE -ffp-contract=off)
target_compile_features(stavemoor_shared INTERFACE cxx_std_23)
set(version_script ${PROJECT_SOURCE_DIR}/cmake/libstavemoor.map)
set_target_properties(stavemoor_shared PROPERTIES
  OUTPUT_NAME stavemoor EXPORT_NAME shared
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${version_script})
target_link_options(stavemoor_shared PRIVATE -Wl,--version-script=${version_script})
# Every symbol resolved at link time, unless a sanitizer's runtime (which
# the executable brings) is expected to fill them.
if(NOT STAVEMOOR_SANITIZE AND NOT STAVEMOOR_BUILD_FUZZERS)
  target_link_options(stavemoor_shared PRIVATE -Wl,--no-undefined)
endif()
stavemoor_apply_flags(stavemoor_shared)
add_library(stavemoor::shared ALIAS stavemoor_shared)

# The archives whose default-visibility symbols may join the shared library:
# cmake/abi/abi_lists.py reads them.
set(abi_archives "")
foreach(library ${libraries})
  list(APPEND abi_archives $<TARGET_FILE:${library}>)
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/abi/archives.txt CONTENT "$<JOIN:${abi_archives},\n>\n")

install(TARGETS ${libraries} stavemoor_all EXPORT stavemoorTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# Debian wants the library itself not executable.
install(TARGETS stavemoor_shared EXPORT stavemoorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(library ${libraries})
  get_target_property(source_dir ${library} SOURCE_DIR)
  install(DIRECTORY ${source_dir}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT dev)
endforeach()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/stavemoor)
install(EXPORT stavemoorTargets NAMESPACE stavemoor:: DESTINATION ${config_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/stavemoorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/stavemoorConfig.cmake INSTALL_DESTINATION ${config_dir})
# Before 1.0 a minor release may change the API: 0.1 accepts 0.1.x only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/stavemoorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/stavemoorConfig.cmake
  ${PROJECT_BINARY_DIR}/stavemoorConfigVersion.cmake DESTINATION ${config_dir} COMPONENT dev)

# stavemoor.pc (the static libraries), stavemoor-shared.pc and stavemoor-c.pc
# (the shared library for C, without C++ flags). Every library
# is created after the ones it links, so the reversed creation order is a
# valid static link order. A dependency a public header needs goes to
# Requires of both; the static libraries' private ones to Requires.private,
# or Libs.private when pkg-config has no module for them.
set(pc_modules fmt::fmt=fmt PNG::PNG=libpng OpenSSL::Crypto=libcrypto
  nlohmann_json::nlohmann_json=nlohmann_json)
set(pc_flags m=-lm Threads::Threads=-pthread)
set(pc_libs "")
set(pc_requires "")
set(pc_requires_private "")
set(pc_libs_private "")
foreach(library ${libraries})
  set(pc_libs "-l${library} ${pc_libs}")
  get_target_property(direct ${library} LINK_LIBRARIES)
  get_target_property(public ${library} INTERFACE_LINK_LIBRARIES)
  foreach(dep IN LISTS direct)
    if(NOT dep OR dep IN_LIST libraries)
      continue()
    endif()
    set(module "")
    set(flag "")
    foreach(pair ${pc_modules})
      if(pair MATCHES "^(.*)=(.*)$" AND CMAKE_MATCH_1 STREQUAL dep)
        set(module ${CMAKE_MATCH_2})
      endif()
    endforeach()
    foreach(pair ${pc_flags})
      if(pair MATCHES "^(.*)=(.*)$" AND CMAKE_MATCH_1 STREQUAL dep)
        set(flag ${CMAKE_MATCH_2})
      endif()
    endforeach()
    if(module AND dep IN_LIST public)
      list(APPEND pc_requires ${module})
    elseif(module)
      list(APPEND pc_requires_private ${module})
    elseif(flag)
      list(APPEND pc_libs_private ${flag})
    else()
      message(FATAL_ERROR "${library} links ${dep}: say in StavemoorInstall.cmake how "
        "stavemoor.pc names it")
    endif()
  endforeach()
endforeach()
string(STRIP "${pc_libs}" pc_libs)
foreach(list pc_requires pc_requires_private pc_libs_private)
  list(REMOVE_DUPLICATES ${list})
endforeach()
if(pc_requires)
  list(REMOVE_ITEM pc_requires_private ${pc_requires})
endif()
string(REPLACE ";" ", " pc_requires "${pc_requires}")
string(REPLACE ";" ", " pc_requires_private "${pc_requires_private}")
string(REPLACE ";" " " pc_libs_private "${pc_libs_private}")
set(prefix "@prefix@")  # filled in at install time, below
foreach(pc stavemoor stavemoor-shared stavemoor-c)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc.in @ONLY)
  # The prefix is the one given at install time (`cmake --install --prefix`,
  # or the package's /usr), not the one known when configuring.
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/${pc}.pc.in\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${pc}.pc\"
      @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${pc}.pc\")
    " COMPONENT dev)
endforeach()
