# Files a person adds from this computer, for the local shelf's tests: a fixture test makes them
# (good, damaged and hostile files, and what the native packer makes of the good ones) before
# the suites that use them run. TOMELO_NATIVE_BUILD_DIR (see service_fixture.cmake) names the
# native build.
set(tomelo_local_books ${CMAKE_BINARY_DIR}/local-books)
if(TEST program_main_tests OR TEST program_shelf_tests)
  add_test(NAME program_local_books
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/local_books.sh ${TOMELO_NATIVE_BUILD_DIR}/bin
                   ${CMAKE_SOURCE_DIR}/../shared/fixtures/epub ${tomelo_local_books})
  set_tests_properties(program_local_books PROPERTIES FIXTURES_SETUP tomelo_local_books
                                                      TIMEOUT 120)
  foreach(suite program_main_tests program_shelf_tests)
    if(TEST ${suite})
      set_property(TEST ${suite} APPEND PROPERTY FIXTURES_REQUIRED tomelo_local_books)
      set_property(TEST ${suite} APPEND PROPERTY ENVIRONMENT
                   "TOMELO_LOCAL_BOOKS=${tomelo_local_books}"
                   "TOMELO_XDND_DROP=${TOMELO_NATIVE_BUILD_DIR}/bin/tomelo-xdnd-drop")
    endif()
  endforeach()
endif()
