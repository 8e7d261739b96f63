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
  # Position-dependent programs: a sanitizer build's test program holds about a million relative
  # relocations when it is position-independent, which the loader applies at every start, and every
  # test case starts its program afresh.
  add_link_options(-no-pie)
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

# The sanitizer build keeps line tables only: its stack traces still name every file and line, and
# its objects are half the size, which halves the time spent writing and linking them (the tests'
# objects are most of the build). BKN_FULL_DEBUG_INFO brings back everything a debugger shows.
option(BKN_FULL_DEBUG_INFO "Full debug information in the sanitizer and optimised builds (line tables otherwise)" OFF)
if(BKN_SANITIZE AND NOT BKN_FULL_DEBUG_INFO AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # After the build type's -g on the command line, so it wins.
  add_compile_options(-gline-tables-only)
endif()

# The sanitizer build optimises the engine, the game and the programs a little (-O1, the level the
# address checker's own authors advise): the end-to-end tests run the game under the sanitizers with
# software GL, and the unit tests spend their time in the same code. The test sources themselves stay
# at -O0 (bkn_test): they are half the build and take two and a half times as long to compile at -O1.
# The floating point stays exact either way (no contraction, no fast-math), so results do not move.
set(BKN_SANITIZE_OPT)
if(BKN_SANITIZE AND NOT BKN_FUZZ)
  set(BKN_SANITIZE_OPT $<$<CONFIG:Debug>:-O1>)
  add_compile_options(${BKN_SANITIZE_OPT})
endif()

# The optimised build keeps line tables only as well: a crash report still names the file and line,
# and the build that `make run` starts with takes a fifth less time to compile and link.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT BKN_FULL_DEBUG_INFO)
  add_compile_options(-g1)
endif()

# lld links the big test executables several times faster than the BFD linker, and the optimised
# build's programs too: it is clang's own (Debian's package lld, which scripts/install-deps.sh
# installs), and GCC uses it as well, so every build links with it whenever it is there.
find_program(BKN_LLD ld.lld)
if(BKN_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# A program records only the shared libraries it calls into: a test that links the game's static
# library without playing a movie or a sound does not load FFmpeg or OpenAL each time it starts, and
# every test case starts its program afresh.
add_link_options(-Wl,--as-needed)

# bkn_no_unity(FILE...): sources of the current folder (paths relative to it) that the unity build
# (BKN_UNITY_BUILD) compiles alone, each because a name of internal linkage (an anonymous namespace's
# or a static one) is defined in another source of its target as well, or an overload or a `using`
# there would clash with one of its own. Also set in the top folder, where bkn_game is made.
function(bkn_no_unity)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE _files)
  set_source_files_properties(${_files} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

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

# The leak checker misreads a dynamic TLS block that glibc allocated 16 bytes into a page (the GL
# driver's libLLVM gets one) and crashes at exit ("Tracer caught signal 11"); the blocks are still
# scanned as the loader's allocations without its interception. GCC 12's runtime and clang 14's both
# do it, whenever the heap's layout puts a block there (tests/e2e/E2ETestUtil.h tells the story).
set(BKN_TEST_LSAN_OPTIONS "LSAN_OPTIONS=intercept_tls_get_addr=0")

# GCC 12 with optimisation reports the inlined copies of std::string and std::vector that the tests
# build their fixtures with as out of bounds when they are not, and a quoted literal joined to a
# temporary string as an overlapping copy. The tests run under the address sanitizer, which checks
# those bounds and overlaps for real; the engine's own code keeps the warnings.
set(BKN_TEST_FLAGS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(BKN_TEST_FLAGS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
endif()
# The test sources themselves go without the undefined-behaviour checks (the address checker stays):
# at -O0 those checks are a third of a test file's compile time, and what they would watch there is
# the tests' own expectations and fixtures. The engine, the game and the programs the tests start
# keep every check (an inline function the linker happens to take from a test's object is the one
# piece of engine code a unit test runs unchecked).
if(BKN_SANITIZE)
  list(APPEND BKN_TEST_FLAGS -fno-sanitize=undefined)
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
    target_compile_options(bkn_test_pch PRIVATE ${BKN_TEST_FLAGS} $<$<BOOL:${BKN_SANITIZE_OPT}>:-O0>)
    target_precompile_headers(bkn_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/TestPch.h)
  endif()
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_property(_group GLOBAL PROPERTY BKN_TEST_GROUP_${_folder})
  if(_group)
    # A folder of a group: its objects, with the folder's own definitions and links, go into the
    # group's executable (an object library passes its links on to what links it).
    add_library(${name} OBJECT ${_src})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock)
    target_link_libraries(${_group} PRIVATE ${name})
  else()
    add_executable(${name} ${_src})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
    bkn_discover_tests(${name})
  endif()
  target_compile_options(${name} PRIVATE ${BKN_TEST_FLAGS} $<$<BOOL:${BKN_SANITIZE_OPT}>:-O0>)
  target_precompile_headers(${name} REUSE_FROM bkn_test_pch)
endfunction()

# bkn_test_group(NAME FOLDER...): the tests of the given folders of tests/ in one executable NAME.
# Each folder's bkn_test(test_<folder> ...) then makes an object library under that name, so that the
# folder's CMakeLists.txt adds definitions and links to it as before. One executable for several
# small folders links once and lists its cases once, where each folder's would do both; a case still
# runs as a process of its own. Call it before the folders' add_subdirectory.
function(bkn_test_group name)
  find_package(GTest REQUIRED)
  foreach(_f IN LISTS ARGN)
    set_property(GLOBAL PROPERTY BKN_TEST_GROUP_${_f} ${name})
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp
       CONTENT "// ${name} is made of the objects of the folders ${ARGN}.\n")
  add_executable(${name} ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  bkn_discover_tests(${name})
endfunction()

# What every test case runs with, whatever the caller's shell holds: no display and no sound card
# needed (the headless video driver, SDL's silent audio, OpenAL Soft's null device, which is quiet in
# the log), so that `make test` passes on any machine and CI runs what a player runs.
# Mesa's software GL rasteriser (llvmpipe, what a machine without a GPU draws with) gets one thread of
# its own: by default it starts one per core, and those spin at every frame's hand-over, which costs
# a fifth more processor time in the programs the tests start, several at a time, than one thread.
# A case that reads or saves the player's files without a user folder of its own gets the build's
# scratch one (XDG_DATA_HOME): the tests never touch the files of the player who runs them.
set(BKN_TEST_ENVIRONMENT SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null ALSOFT_LOGLEVEL=0
    LP_NUM_THREADS=1 XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test_data_home ${BKN_TEST_LSAN_OPTIONS})
# And what a caller's shell may hold that a test must not inherit: a display (a test that wants one
# starts its own virtual X server) and the game's folders (every test makes its own).
set(BKN_TEST_UNSET DISPLAY=unset: WAYLAND_DISPLAY=unset: BKN_USER_DIR=unset: BKN_GAME_DIR=unset:)

# bkn_discover_tests(TARGET): the GoogleTest suites of TARGET (or its cases, for e2e) as ctest tests,
# with the environment above, and the labels of the target's BKN_TEST_LABELS property (e2e: the case mostly waits for
# programs it starts, so `make test` runs those cases more at a time than there are cores). Those
# cases get 15 minutes each, not ctest's default of the command line: a whole career's road under
# the sanitizers, sharing two cores with three others, takes several minutes.
function(bkn_discover_tests target)
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake)
  # One ctest test per suite (cmake/BknDiscoverTests.cmake says why), but one per case for the e2e
  # programs and those whose BKN_TEST_PER_CASE property is set: their suites hold a few long cases,
  # which as one test would end the pass with a long suite running alone.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D TEST_LIST_FILE=${_list}
            -D TEST_TARGET=${target} -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
            -D PER_CASE=$<OR:$<BOOL:$<TARGET_PROPERTY:${target},BKN_TEST_PER_CASE>>,$<STREQUAL:$<TARGET_PROPERTY:${target},BKN_TEST_LABELS>,e2e>>
            -P ${CMAKE_SOURCE_DIR}/cmake/BknDiscoverTests.cmake
    BYPRODUCTS ${_list}
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_list})
  # The environment and the labels: a script that ctest reads after the target's test list.
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  string(JOIN ";" _env ${BKN_TEST_ENVIRONMENT})
  string(JOIN ";" _unset ${BKN_TEST_UNSET})
  set(_labels "$<TARGET_PROPERTY:${target},BKN_TEST_LABELS>")
  file(GENERATE OUTPUT ${_script} CONTENT
"if(${target}_TESTS)
  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT \"${_env}\" ENVIRONMENT_MODIFICATION \"${_unset}\")
$<$<BOOL:${_labels}>:  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${_labels}\" TIMEOUT 900)
>endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
endfunction()

# bkn_test_costs(TARGET "PREFIX=SECONDS"...): how long the cases of TARGET whose names begin with
# PREFIX take, the first entry that fits. ctest starts the costliest cases first; a cold build has no
# times of earlier runs, and a long case that came up last in the list would run on alone at the end
# while the other cores sit idle. Cases not listed count as quick.
function(bkn_test_costs target)
  bkn_test_prefix_property(${target} COST ${ARGN})
endfunction()

# bkn_test_processors(target "Prefix=N" ...): the first entry whose prefix starts a case's name gives
# the case ctest's PROCESSORS N, the number of programs it runs at once (a network case's host and
# clients), so that `ctest -j` counts them against its jobs and does not crowd the machine more than
# its job count says: the timing between the programs of one case is what such a case tests.
function(bkn_test_processors target)
  bkn_test_prefix_property(${target} PROCESSORS ${ARGN})
endfunction()

# The cases of a target are known only once its tests are listed, at ctest time: the entries go into
# a script ctest includes, which sets the property of the first entry whose prefix starts each name.
function(bkn_test_prefix_property target property)
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_${property}.cmake)
  string(JOIN "\" \"" _entries ${ARGN})
  file(WRITE ${_script}
"foreach(_t IN LISTS ${target}_TESTS)
  foreach(_entry IN ITEMS \"${_entries}\")
    string(REGEX MATCH \"^(.*)=([0-9.]+)$\" _m \"\${_entry}\")
    string(FIND \"\${_t}\" \"\${CMAKE_MATCH_1}\" _at)
    if(_at EQUAL 0)
      set_tests_properties(\"\${_t}\" PROPERTIES ${property} \${CMAKE_MATCH_2})
      break()
    endif()
  endforeach()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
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

# bkn_source_pch(): the sanitizer build parses the standard headers of cmake/SourcePch.h once, not
# once per source file: they are a third to a half of an engine or game source's compile time at -O1.
# Every library and program made so far that has no precompiled header of its own (the tests have
# theirs) reuses the one object library's. Call it once, after the last target is made.
function(bkn_collect_targets dir out)
  get_property(_t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_s IN LISTS _subs)
    bkn_collect_targets(${_s} _more)
    list(APPEND _t ${_more})
  endforeach()
  set(${out} ${_t} PARENT_SCOPE)
endfunction()

function(bkn_source_pch)
  if(NOT BKN_SANITIZE OR BKN_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/bkn_src_pch.cpp "// Carries the sources' precompiled header.\n")
  add_library(bkn_src_pch OBJECT ${CMAKE_BINARY_DIR}/bkn_src_pch.cpp)
  target_precompile_headers(bkn_src_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/SourcePch.h)
  bkn_collect_targets(${CMAKE_SOURCE_DIR} _targets)
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR _t STREQUAL "bkn_src_pch")
      continue()
    endif()
    get_target_property(_own ${_t} PRECOMPILE_HEADERS)
    get_target_property(_reuse ${_t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(_own OR _reuse)
      continue()
    endif()
    get_target_property(_src ${_t} SOURCES)
    list(FILTER _src INCLUDE REGEX "\\.(cpp|cc)$")
    if(_src)
      target_precompile_headers(${_t} REUSE_FROM bkn_src_pch)
    endif()
  endforeach()
endfunction()
