# The update tests: the suite carries the update's resources (the extractor, the updater, the
# client version) like the program, and runs against a tomelo-service of its own that offers the
# next version of the program (tomelo-next.exe) as a package made by tomelo-package. The fixture
# also builds the installer, whose test runs in a fresh Wine prefix of its own.
if(NOT TARGET program_update_tests)
  return()
endif()
tomelo_update_resources(program_update_tests ${TOMELO_CLIENT_VERSION})
target_sources(program_update_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/main_e2e_support.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/service_support.cpp)
add_dependencies(program_update_tests tomelo tomelo_next)
target_compile_definitions(program_update_tests PRIVATE
  TOMELO_TEST_CLIENT_VERSION="${TOMELO_CLIENT_VERSION}"
  TOMELO_TEST_NEXT_VERSION="${TOMELO_NEXT_CLIENT_VERSION}")

set(update_state ${CMAKE_BINARY_DIR}/update-fixture)
add_test(NAME program_update_start
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/update_fixture.sh start
                 ${TOMELO_NATIVE_BUILD_DIR}/bin ${update_state} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                 ${TOMELO_NEXT_CLIENT_VERSION} ${CMAKE_SOURCE_DIR}/release/installer.nsi)
add_test(NAME program_update_stop
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/update_fixture.sh stop ${update_state})
set_tests_properties(program_update_start PROPERTIES FIXTURES_SETUP tomelo_update TIMEOUT 120)
set_tests_properties(program_update_stop PROPERTIES FIXTURES_CLEANUP tomelo_update)
set(update_fixtures tomelo_update)
if(CMAKE_CROSSCOMPILING)
  list(APPEND update_fixtures wine)
endif()
# The updater ends every tomelo.exe of the Wine session: the suites that run one take turns.
set_tests_properties(program_update_tests PROPERTIES
  FIXTURES_REQUIRED "${update_fixtures}" RESOURCE_LOCK tomelo_exe TIMEOUT 600
  ENVIRONMENT "TOMELO_UPDATE_STATE=${update_state}")

# The installer in a Wine prefix made for it alone (created by this run, removed by the next).
if(CMAKE_CROSSCOMPILING)
  tomelo_register_test(program_update_installer program_update_tests --gtest_filter=Installer.*)
  set_tests_properties(program_update_installer PROPERTIES
    FIXTURES_REQUIRED "${update_fixtures}" RESOURCE_LOCK tomelo_exe TIMEOUT 600
    ENVIRONMENT "TOMELO_UPDATE_STATE=${update_state};TOMELO_WINEPREFIX=${update_state}/installer-prefix;TOMELO_INSTALLER_PREFIX=1")
endif()
