# Books from outside for the reader's Wine tests: a fixture test packs the EPUB fixture with
# the native tomelo-pack and takes the demo books of a fresh tomelo-service data folder (the
# service is not started), before program_reader_tests runs. TOMELO_NATIVE_BUILD_DIR (see
# service_fixture.cmake) names the native build.
set(tomelo_reader_books ${CMAKE_BINARY_DIR}/reader-books)

if(TEST program_reader_tests)
  add_test(NAME program_reader_books
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/reader_books.sh ${TOMELO_NATIVE_BUILD_DIR}/bin
                   ${CMAKE_SOURCE_DIR}/../shared/fixtures/epub/alice.epub ${tomelo_reader_books})
  set_tests_properties(program_reader_books PROPERTIES FIXTURES_SETUP tomelo_reader_books
                                                       TIMEOUT 120)
  set(reader_fixtures tomelo_reader_books)
  if(CMAKE_CROSSCOMPILING)
    list(APPEND reader_fixtures wine)
  endif()
  set_tests_properties(program_reader_tests PROPERTIES
                       FIXTURES_REQUIRED "${reader_fixtures}"
                       ENVIRONMENT "TOMELO_READER_BOOKS=${tomelo_reader_books}"
                       TIMEOUT 300)
endif()

# The page-turn benchmark (not part of the default build; see program/reader/bench).
add_executable(reader_page_bench EXCLUDE_FROM_ALL
               ${CMAKE_SOURCE_DIR}/program/reader/bench/page_turn.cpp)
target_link_libraries(reader_page_bench PRIVATE tomelo_app tomelo_writer)
target_link_options(reader_page_bench PRIVATE -municode)
tomelo_target(reader_page_bench)
