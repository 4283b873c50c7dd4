# What `cmake --install` puts in place for consumers, beside the commands
# (stavemoor_command installs those): the libraries made with PUBLIC_HEADERS,
# their include/ folders, the CMake package `stavemoor` and `stavemoor.pc`.
# The libraries are static, so what they link privately travels with them:
# {fmt} and libm, libcrypto (the bake directory's digests), libpng (raster)
# and nlohmann-json (record JSON); CLI11 belongs to the commands alone.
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

install(TARGETS ${libraries} stavemoor_all EXPORT stavemoorTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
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

# stavemoor.pc. Every library is created after the ones it links, so the
# reversed creation order is a valid static link order.
set(pc_libs "")
foreach(library ${libraries})
  set(pc_libs "-l${library} ${pc_libs}")
endforeach()
string(STRIP "${pc_libs}" pc_libs)
set(prefix "@prefix@")  # filled in at install time, below
configure_file(${PROJECT_SOURCE_DIR}/cmake/stavemoor.pc.in ${PROJECT_BINARY_DIR}/stavemoor.pc.in
  @ONLY)
# The prefix is the one given at install time (`cmake --install --prefix`,
# or the package's /usr), not the one known when configuring.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/stavemoor.pc.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/stavemoor.pc\"
    @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/stavemoor.pc\")
  " COMPONENT dev)
