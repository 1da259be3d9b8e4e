# Shared settings of the project's targets.

# ccache as the compiler launcher when it is installed and works here (TOMELO_CCACHE=OFF, or a
# launcher given on the command line, turns this off). Nothing needs it: without it, or when it
# cannot use its cache folder, the compilers run directly.
option(TOMELO_CCACHE "Use ccache as the compiler launcher when it is installed" ON)
if(TOMELO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  find_program(TOMELO_CCACHE_PROGRAM ccache)
  if(TOMELO_CCACHE_PROGRAM)
    # Paths under the source tree are hashed relative to it, so that the worktrees of one
    # repository share their cached objects.
    set(tomelo_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
                        ${TOMELO_CCACHE_PROGRAM})
    set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/ccache-probe)
    file(WRITE ${probe_dir}/probe.c "int tomelo_probe(void) { return 0; }\n")
    execute_process(COMMAND ${tomelo_launcher} ${CMAKE_C_COMPILER} -c probe.c -o probe.o
                    WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_result
                    OUTPUT_QUIET ERROR_VARIABLE probe_error)
    if(probe_result EQUAL 0)
      set(CMAKE_C_COMPILER_LAUNCHER ${tomelo_launcher})
      set(CMAKE_CXX_COMPILER_LAUNCHER ${tomelo_launcher})
      message(STATUS "Compiler launcher: ${TOMELO_CCACHE_PROGRAM}")
    else()
      message(STATUS "Compiler launcher: none (ccache does not work here: ${probe_error})")
    endif()
  endif()
endif()

# Warnings as errors on our own code (not on third-party sources such as GoogleTest).
function(tomelo_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(TOMELO_WINDOWS)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                 _WIN32_WINNT=0x0601)
  endif()
endfunction()

if(TOMELO_SANITIZE AND NOT TOMELO_WINDOWS)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TOMELO_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=address,undefined)
endif()

# zlib: the system's natively, the static MinGW-w64 build for Windows.
if(TOMELO_WINDOWS)
  find_library(TOMELO_ZLIB NAMES libz.a z REQUIRED)
  add_library(tomelo_zlib INTERFACE)
  target_link_libraries(tomelo_zlib INTERFACE ${TOMELO_ZLIB})
else()
  find_package(ZLIB REQUIRED)
  add_library(tomelo_zlib INTERFACE)
  target_link_libraries(tomelo_zlib INTERFACE ZLIB::ZLIB)
endif()

# Windows programs run under Wine through this wrapper, also as CTest's emulator.
if(TOMELO_WINDOWS AND CMAKE_CROSSCOMPILING)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

if(TOMELO_TESTS)
  enable_testing()
  # GoogleTest from the sources Debian ships, built with the compiler of this build.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  if(TOMELO_WINDOWS AND CMAKE_CROSSCOMPILING)
    # One Xvfb and one persistent wineserver serve every Windows test of a run.
    add_test(NAME wine_session_start COMMAND ${CMAKE_BINARY_DIR}/wine-run --session-start)
    add_test(NAME wine_session_stop COMMAND ${CMAKE_BINARY_DIR}/wine-run --session-stop)
    set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
    set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)
  endif()
endif()

# Time limit of a Windows test program under Wine, unless its registration gives another: a
# suite that hangs fails in minutes rather than holding the run.
set(TOMELO_WINE_TEST_TIMEOUT 180)

# One test executable per component: registered as one CTest entry (under Wine for Windows).
function(tomelo_add_test target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  tomelo_target(${target})
  tomelo_register_test(${target} ${target} ${ARGN})
endfunction()

# The CTest entry NAME that runs the GoogleTest program TARGET with ARGS. A Windows program runs
# under Wine through `wine-run --gtest`, which counts the run only when the program's own report
# names every test it lists and no failure (a Wine process ended from outside may return 0).
function(tomelo_register_test name target)
  if(TOMELO_WINDOWS AND CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${CMAKE_BINARY_DIR}/wine-run --gtest $<TARGET_FILE:${target}>
                                  --gtest_color=no ${ARGN})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine
                                            TIMEOUT ${TOMELO_WINE_TEST_TIMEOUT})
  else()
    add_test(NAME ${name} COMMAND ${target} --gtest_color=no ${ARGN})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# The Wine test runner itself: a run counts only when the program's report names every test, and
# a program that does not end after its tests is stopped.
if(TOMELO_TESTS AND TOMELO_WINDOWS AND CMAKE_CROSSCOMPILING)
  add_executable(wine_run_probe ${CMAKE_CURRENT_LIST_DIR}/tests/wine_run_probe.cpp)
  target_link_options(wine_run_probe PRIVATE -static)
  tomelo_add_test(wine_run_probe)
  tomelo_register_test(wine_run_rejects_an_early_exit wine_run_probe)
  set_tests_properties(wine_run_rejects_an_early_exit PROPERTIES
                       ENVIRONMENT TOMELO_PROBE=exit-midway
                       PASS_REGULAR_EXPRESSION "ended \\(exit status 0\\) without its report")
  tomelo_register_test(wine_run_stops_a_program_that_does_not_end wine_run_probe)
  set_tests_properties(wine_run_stops_a_program_that_does_not_end PROPERTIES
                       ENVIRONMENT "TOMELO_PROBE=linger;TOMELO_EXIT_GRACE=2"
                       PASS_REGULAR_EXPRESSION "finished its tests but did not end within 2 s")
endif()
