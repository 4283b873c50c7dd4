# One helper per kind of target, so adding a library, test or benchmark is one call.

# Flags every target of the project gets. -ffp-contract=off keeps a*b+c as two
# rounded operations: the placement arithmetic must not be fused into FMAs.
# The -fno-builtin-* flags stop GCC from folding libm calls with constant
# arguments at compile time (it would use its own correctly rounded values, not
# glibc's): results must come from the glibc the program runs against.
set(STAVEMOOR_LIBM_AT_RUNTIME
  -fno-builtin-sincosf -fno-builtin-sinf -fno-builtin-cosf -fno-builtin-atan2f
  -fno-builtin-atanf -fno-builtin-pow)
function(stavemoor_apply_flags target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math
    ${STAVEMOOR_LIBM_AT_RUNTIME})
  if(STAVEMOOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Debian's hardening: checked string and memory calls (they need the
  # optimiser, hence not in Debug), stack canaries, a read-only GOT bound at
  # start-up. None of them touches float arithmetic; the placements of a
  # hardened build are compared with an unhardened one byte for byte.
  if(STAVEMOOR_HARDENING)
    target_compile_options(${target} PRIVATE -fstack-protector-strong
      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
  endif()
  if(STAVEMOOR_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# stavemoor_library(name [PUBLIC_HEADERS] [FOLDER dir] SOURCES ... PUBLIC_DEPS ... PRIVATE_DEPS ...)
# A library sees the headers of its own folder (FOLDER, the current source
# directory by default) privately, included by their bare names, and its
# dependencies' include/ folders; no target gets all of src/ or tools/.
# A library with PUBLIC_HEADERS is one a consumer links: its promise is the
# folder include/ beside its sources (installed as is), and the headers next
# to its sources stay private. It is installed and exported as
# stavemoor::<name without "stavemoor_">, and carries -ffp-contract=off to
# whatever compiles against it: its headers hold inline float code too. It is
# compiled position-independent with hidden visibility, and its objects join
# libstavemoor.so (StavemoorInstall), which exports what the public headers
# mark STAVEMOOR_EXPORT. The other libraries (the commands', the writer, the
# world generator) are the project's own; those that offer headers to other
# targets keep them in an include/ folder of their own too.
function(stavemoor_library name)
  cmake_parse_arguments(ARG "PUBLIC_HEADERS" "FOLDER" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${ARG_FOLDER})
  if(ARG_PUBLIC_HEADERS)
    target_include_directories(${name}
      PUBLIC $<BUILD_INTERFACE:${ARG_FOLDER}/include>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_options(${name} INTERFACE -ffp-contract=off)
    string(REGEX REPLACE "^stavemoor_" "" export_name ${name})
    set_target_properties(${name} PROPERTIES EXPORT_NAME ${export_name}
      POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    add_library(stavemoor::${export_name} ALIAS ${name})
    set_property(GLOBAL APPEND PROPERTY STAVEMOOR_INSTALLED_LIBRARIES ${name})
  elseif(EXISTS ${ARG_FOLDER}/include)
    target_include_directories(${name} PUBLIC ${ARG_FOLDER}/include)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_features(${name} PUBLIC cxx_std_23)
  stavemoor_apply_flags(${name})
endfunction()

# The bash completion of every command: one script that reads options and
# subcommands from the command's --help (configured in StavemoorInstall).
set(STAVEMOOR_COMPLETION ${PROJECT_BINARY_DIR}/completions/stavemoor-tools.bash)

# stavemoor_command(name SOURCES ... DEPS ...): a command users run, installed
# with its man pages (docs/man/<name>.1.md, which must exist, and
# <name>-*.1.md for pages of its subcommands) and the bash completion. The
# install rules and the package take every command made here; the tests
# check its page and its completion against its --help.
function(stavemoor_command name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  stavemoor_apply_flags(${name})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT commands)

  set(page ${PROJECT_SOURCE_DIR}/docs/man/${name}.1.md)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "command ${name} needs its man page ${page}")
  endif()
  # bash-completion loads completions/<name> the first time <name> is completed.
  install(FILES ${STAVEMOOR_COMPLETION} RENAME ${name} COMPONENT commands
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  if(STAVEMOOR_MAN_PAGES)
    file(GLOB subcommand_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${name}-*.1.md)
    foreach(markdown ${page} ${subcommand_pages})
      stavemoor_man_page(${markdown})
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY STAVEMOOR_COMMANDS ${name})
endfunction()

# One section-1 page from pandoc markdown: roff in build/man/ (readable with
# `man -l`), gzipped beside it for installing as Debian does.
function(stavemoor_man_page markdown)
  get_filename_component(page ${markdown} NAME_WLE)
  set(roff ${PROJECT_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${roff} ${roff}.gz
    COMMAND ${PANDOC_EXECUTABLE} --standalone --to man
      --metadata "footer=${STAVEMOOR_PACKAGE_NAME} ${PROJECT_VERSION}" --output ${roff} ${markdown}
    COMMAND gzip -9 --no-name --force --keep ${roff}
    DEPENDS ${markdown}
    COMMENT "Man page ${page}"
    VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS ${roff}.gz)
  install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT commands)
endfunction()

# stavemoor_test(name SOURCES ... DEPS ... [PRIVATE_HEADERS_OF folder ...]): one
# GoogleTest binary, its cases registered with CTest. It sees tests/ (the
# fixtures) and what its DEPS offer; the tests of a library may also reach
# that library's private headers, named by its folder in PRIVATE_HEADERS_OF.
function(stavemoor_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_HEADERS_OF" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_PRIVATE_HEADERS_OF)
    target_include_directories(${name} PRIVATE ${ARG_PRIVATE_HEADERS_OF})
  endif()
  stavemoor_apply_flags(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# stavemoor_benchmark(name SOURCES ... DEPS ...)
function(stavemoor_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  stavemoor_apply_flags(${name})
endfunction()

# Building with clang (the fuzz preset): libstdc++ 12 offers <expected> only
# when __cpp_concepts >= 202002L, which clang 16 does not yet announce although
# it implements what that gate protects (conditionally trivial special members).
# Raising the macro keeps the fuzzers on the production standard library.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
endif()
if(STAVEMOOR_BUILD_FUZZERS)
  # Coverage feedback from every library the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# stavemoor_fuzzer(name DEPS ... [PRIVATE_HEADERS_OF folder ...]), called from
# fuzz/: the entry point is ${name}_fuzzer.cc; a fuzzer of a library's
# internal parser reaches that library's folder through PRIVATE_HEADERS_OF. Fuzz builds get the libFuzzer binary ${name}_fuzzer; test
# builds get ${name}_replay (the same entry point behind fuzz_driver.cc), which
# CTest runs over fuzz/regressions/${name} and the freshly generated seeds.
function(stavemoor_fuzzer name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_HEADERS_OF" ${ARGN})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${name}_fuzzer.cc)
  if(STAVEMOOR_BUILD_FUZZERS)
    add_executable(${name}_fuzzer ${source})
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_DEPS})
    if(ARG_PRIVATE_HEADERS_OF)
      target_include_directories(${name}_fuzzer PRIVATE ${ARG_PRIVATE_HEADERS_OF})
    endif()
    stavemoor_apply_flags(${name}_fuzzer)
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  endif()
  if(BUILD_TESTING)
    add_executable(${name}_replay ${source} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_driver.cc)
    target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS})
    if(ARG_PRIVATE_HEADERS_OF)
      target_include_directories(${name}_replay PRIVATE ${ARG_PRIVATE_HEADERS_OF})
    endif()
    stavemoor_apply_flags(${name}_replay)
    set(inputs ${CMAKE_CURRENT_BINARY_DIR}/seeds/${name})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/regressions/${name})
      list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/regressions/${name})
    endif()
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${inputs})
    set_tests_properties(fuzz_replay.${name} PROPERTIES FIXTURES_REQUIRED fuzz_seeds TIMEOUT 300)
  endif()
endfunction()

# stavemoor_public_header_check(lib): compiles a file that includes every
# public header of `lib` with nothing but what `lib` itself offers to its
# consumers, so a public header that reaches for a private header, a
# library it does not depend on, or a tool's header fails the build.
function(stavemoor_public_header_check lib)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/include
    ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${lib}_public_headers.cc)
  set(text "// Generated: every public header of ${lib}.\n")
  foreach(header ${headers})
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${source} CONTENT "${text}")
  add_library(${lib}_public_headers OBJECT ${source})
  target_link_libraries(${lib}_public_headers PRIVATE ${lib})
  stavemoor_apply_flags(${lib}_public_headers)
endfunction()
