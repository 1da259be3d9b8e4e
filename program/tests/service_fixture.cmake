# The native tomelo-service for the service client's Wine tests: a fixture test starts it on a
# free loopback port with a fresh demo data folder before program_service_tests and stops it
# afterwards. The Windows build finds the native build through TOMELO_NATIVE_BUILD_DIR (./test
# builds the native preset first).
set(TOMELO_NATIVE_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/native CACHE PATH
    "Native build folder whose bin/tomelo-service the Windows tests start")
set(tomelo_service_state ${CMAKE_BINARY_DIR}/service-fixture)
set(tomelo_service_script ${CMAKE_CURRENT_LIST_DIR}/service_support_fixture.sh)

if(TEST program_service_tests)
  # The scripted peer of the wire tests serves some of the service client's tests too.
  target_sources(program_service_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/net_support_server.cpp)
  add_test(NAME program_service_start
           COMMAND bash ${tomelo_service_script} start
                   ${TOMELO_NATIVE_BUILD_DIR}/bin/tomelo-service ${tomelo_service_state})
  add_test(NAME program_service_stop
           COMMAND bash ${tomelo_service_script} stop ${tomelo_service_state})
  set_tests_properties(program_service_start PROPERTIES FIXTURES_SETUP tomelo_service
                                                        TIMEOUT 120)
  set_tests_properties(program_service_stop PROPERTIES FIXTURES_CLEANUP tomelo_service)
  set(service_fixtures tomelo_service)
  if(CMAKE_CROSSCOMPILING)
    list(APPEND service_fixtures wine)
  endif()
  set_tests_properties(program_service_tests PROPERTIES
                       FIXTURES_REQUIRED "${service_fixtures}"
                       ENVIRONMENT "TOMELO_SERVICE_STATE=${tomelo_service_state}")
  # The shelf views' downloads and synchronisation run against the same service, with the
  # same support code.
  if(TEST program_shelf_tests)
    target_sources(program_shelf_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/service_support.cpp
                                               ${CMAKE_CURRENT_LIST_DIR}/net_support_server.cpp)
    set_tests_properties(program_shelf_tests PROPERTIES
                         FIXTURES_REQUIRED "${service_fixtures}"
                         ENVIRONMENT "TOMELO_SERVICE_STATE=${tomelo_service_state}")
  endif()
  # The upload queue's transfers run against it too.
  if(TEST program_upload_tests)
    target_sources(program_upload_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/service_support.cpp
                                                ${CMAKE_CURRENT_LIST_DIR}/net_support_server.cpp
                                                ${CMAKE_CURRENT_LIST_DIR}/ui_support.cpp)
    # Its end-to-end test drops a document on the running program with the native drop helper,
    # as a file manager would.
    set_tests_properties(program_upload_tests PROPERTIES
                         FIXTURES_REQUIRED "${service_fixtures}"
                         ENVIRONMENT "TOMELO_SERVICE_STATE=${tomelo_service_state};TOMELO_XDND_DROP=${TOMELO_NATIVE_BUILD_DIR}/bin/tomelo-xdnd-drop")
    # Its end-to-end test starts the real program: it takes turns with the other suites that do.
    if(TARGET tomelo)
      target_sources(program_upload_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/main_e2e_support.cpp)
      add_dependencies(program_upload_tests tomelo)
      set_tests_properties(program_upload_tests PROPERTIES RESOURCE_LOCK tomelo_exe)
    endif()
  endif()
endif()

# The download benchmark's client (program/net/bench/download_bench.sh), built with everything so
# that it keeps compiling: fetches a book as the download transport does, or by a bare loop.
add_executable(inet_fetch ${CMAKE_SOURCE_DIR}/program/net/bench/inet_fetch.cpp)
target_link_libraries(inet_fetch PRIVATE tomelo_app psapi)
target_link_options(inet_fetch PRIVATE -municode)
tomelo_target(inet_fetch)
