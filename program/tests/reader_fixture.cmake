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

# The reading view in a window of its own, over books given on its command line; with --shot it
# saves a picture of each. The test below takes the pictures of the reader with two real books
# (build/win64/shots/reader), in English and in Chinese.
add_executable(tomelo-reading-window WIN32
               ${CMAKE_SOURCE_DIR}/program/reader/window/reading_window_main.cpp
               ${CMAKE_SOURCE_DIR}/program/reader/window/reading_window.cpp
               ${TOMELO_RESOURCE_SCRIPT})
target_link_libraries(tomelo-reading-window PRIVATE tomelo_app tomelo_writer)
target_link_options(tomelo-reading-window PRIVATE -municode)
add_dependencies(tomelo-reading-window tomelo_data)
tomelo_target(tomelo-reading-window)

if(TEST program_reader_books)
  set(reader_shots ${CMAKE_BINARY_DIR}/shots/reader)
  file(MAKE_DIRECTORY ${reader_shots})
  set(books Z:${tomelo_reader_books})
  add_test(NAME program_reader_shots_en
           COMMAND tomelo-reading-window --lang English --shot Z:${reader_shots}
                   --book ${books}/alice.tomelo --name reader-alice-en
                   --title "Alice's Adventures in Wonderland" --author "Lewis Carroll"
                   --page 4 --bookmark 1 "Down the Rabbit-Hole" --bookmark 4 "The little door"
                   --note 4 "Alice finds the tiny golden key. "
                   --note 4 "金钥匙: the golden key opens the little door.")
  add_test(NAME program_reader_shots_zh
           COMMAND tomelo-reading-window --lang Chinese --shot Z:${reader_shots}
                   --book ${books}/demo2.tomelo --name reader-demo-zh --title "山中岁月"
                   --author "林远" --page 2 --bookmark 1 "开篇" --bookmark 2 "屋檐下的雨"
                   --note 2 "雨停了以后，屋檐上的水珠一颗一颗地落下来。"
                   --note 2 " A quiet page: rain on the eaves.")
  foreach(shots program_reader_shots_en program_reader_shots_zh)
    set_tests_properties(${shots} PROPERTIES FIXTURES_REQUIRED "${reader_fixtures}"
                                             ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8"
                                             TIMEOUT 120)
  endforeach()
endif()

# The whole-book search benchmark (see program/reader/bench/book_search_bench.cpp), built with
# everything so that it keeps compiling; run it by hand.
add_executable(book_search_bench ${CMAKE_SOURCE_DIR}/program/reader/bench/book_search_bench.cpp)
target_link_libraries(book_search_bench PRIVATE tomelo_app tomelo_writer)
target_link_options(book_search_bench PRIVATE -municode)
tomelo_target(book_search_bench)
