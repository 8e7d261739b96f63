# Run after a test program is linked (bkn_discover_tests): lists its GoogleTest cases and writes the
# ctest file that adds them. PER_CASE true: one ctest test per case, as "Suite.Case". Otherwise one per
# suite, as "Suite", running every case of it in one process: a big sanitizer-build test program takes
# a tenth of a second or more to start and stop, often more than its case takes.
#
# In: TEST_EXECUTABLE, TEST_LIST_FILE, TEST_TARGET, PER_CASE, WORKING_DIR.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc TIMEOUT 60)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${_rc}):\n${_out}\n${_err}")
endif()
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_content "")
set(_tests "")
set(_suite "")
set(_cases 0)
# A suite run counts as skipped only when every case of it was.
set(_skip_all [==[\[  PASSED  \] 0 tests\.]==])
macro(_bkn_add_suite)
  if(_suite AND _cases GREATER 0)
    string(APPEND _content "add_test([=[${_suite}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
           "set_tests_properties([=[${_suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] SKIP_REGULAR_EXPRESSION [==[${_skip_all}]==])\n")
    list(APPEND _tests "${_suite}")
  endif()
endmacro()
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE " *#.*$" "" _line "${_line}")
  if(_line MATCHES "^([^ ].*)\\.$")
    if(NOT PER_CASE)
      _bkn_add_suite()
    endif()
    set(_suite "${CMAKE_MATCH_1}")
    set(_cases 0)
  elseif(_line MATCHES "^  ([^ ]+)$" AND _suite)
    math(EXPR _cases "${_cases} + 1")
    if(PER_CASE)
      set(_name "${_suite}.${CMAKE_MATCH_1}")
      string(APPEND _content "add_test([=[${_name}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_name}]==])\n"
             "set_tests_properties([=[${_name}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      list(APPEND _tests "${_name}")
    endif()
  endif()
endforeach()
if(NOT PER_CASE)
  _bkn_add_suite()
endif()
string(APPEND _content "set(${TEST_TARGET}_TESTS [==[${_tests}]==])\n")
file(WRITE "${TEST_LIST_FILE}" "${_content}")
