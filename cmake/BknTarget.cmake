# Common compile settings for every project target.
#
# The simulation must give the same results for the same inputs (replays, network games,
# tests), so no fast-math and no fused multiply-add contraction anywhere.
set(BKN_COMMON_FLAGS -Wall -Wextra -ffp-contract=off -fno-fast-math)
if(BKN_SANITIZE)
  list(APPEND BKN_COMMON_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The address checker does not see a read of an uninitialised local, and a debug build's stack is
  # often zero where a release build's holds garbage: fill every such local with a pattern instead.
  list(APPEND BKN_COMMON_FLAGS -ftrivial-auto-var-init=pattern)
  add_link_options(-fsanitize=address,undefined)
endif()
if(BKN_WERROR)
  list(APPEND BKN_COMMON_FLAGS -Werror)
endif()
if(BKN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BKN_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Coverage for the fuzzer in every library; the targets themselves link the engine.
  list(APPEND BKN_COMMON_FLAGS -fsanitize=fuzzer-no-link)
endif()
add_compile_options(${BKN_COMMON_FLAGS})

# bkn_library(NAME DEPS...): one static library from every source file of the current folder.
function(bkn_library name)
  bkn_library_dir(${name} ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
endfunction()

# bkn_library_dir(NAME DIR DEPS...): the same, from the sources of DIR.
function(bkn_library_dir name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    if(ARGN)
      target_link_libraries(${name} PUBLIC ${ARGN})
    endif()
  else()
    # A folder that holds only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    if(ARGN)
      target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
  endif()
endfunction()

# GCC 12's leak checker misreads a dynamic TLS block that glibc allocated 16 bytes into a page (the
# GL driver's libLLVM gets one) and crashes at exit; the blocks are still scanned as the loader's
# allocations without its interception. `make test` builds with clang, whose checker does not need
# this; it stays for a sanitizer build configured with GCC.
set(BKN_TEST_LSAN_OPTIONS "LSAN_OPTIONS=intercept_tls_get_addr=0")

# GCC 12 with optimisation reports the inlined copies of std::string and std::vector that the tests
# build their fixtures with as out of bounds when they are not. The tests run under the address
# sanitizer, which checks those bounds for real; the engine's own code keeps both warnings.
set(BKN_TEST_FLAGS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(BKN_TEST_FLAGS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# bkn_test(NAME DEPS...): one GoogleTest executable from every test source of the current folder.
function(bkn_test name)
  find_package(GTest REQUIRED)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  # One precompiled header for all of them: the framework's headers dominate a test file's parse.
  if(NOT TARGET bkn_test_pch)
    file(WRITE ${CMAKE_BINARY_DIR}/bkn_test_pch.cpp "// Carries the tests' precompiled header.\n")
    add_library(bkn_test_pch OBJECT ${CMAKE_BINARY_DIR}/bkn_test_pch.cpp)
    target_link_libraries(bkn_test_pch PRIVATE GTest::gtest)
    target_compile_options(bkn_test_pch PRIVATE ${BKN_TEST_FLAGS})
    target_precompile_headers(bkn_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/TestPch.h)
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${name} PRIVATE ${BKN_TEST_FLAGS})
  target_precompile_headers(${name} REUSE_FROM bkn_test_pch)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ALSOFT_DRIVERS=null;ALSOFT_LOGLEVEL=0;${BKN_TEST_LSAN_OPTIONS}")
endfunction()

# The game above the engine is one module of several folders that call each other directly, so it is
# one static library, bkn_game: each game folder adds its sources and the engine targets it uses with
# bkn_game_sources(DIR DEPS...), and bkn_game_library() makes the library once every folder is read.
# A program or a test links bkn_game and the linker takes only the objects it reaches.
function(bkn_game_sources dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  set_property(GLOBAL APPEND PROPERTY BKN_GAME_SOURCES ${_src})
  set_property(GLOBAL APPEND PROPERTY BKN_GAME_DEPS ${ARGN})
endfunction()

function(bkn_game_library)
  get_property(_src GLOBAL PROPERTY BKN_GAME_SOURCES)
  get_property(_deps GLOBAL PROPERTY BKN_GAME_DEPS)
  list(REMOVE_DUPLICATES _deps)
  add_library(bkn_game STATIC ${_src})
  target_include_directories(bkn_game PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(bkn_game PUBLIC ${_deps})
endfunction()
