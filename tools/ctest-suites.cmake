# Writes the ctest entries of one test executable, one per test suite:
#   cmake -D EXECUTABLE=path -D AREA=name [-D LABEL=label] [-D FEW_PATHS=1] -D OUTPUT=file -P ctest-suites.cmake
# Each entry is named AREA/Suite and carries LABEL when given; with FEW_PATHS
# it runs with JORVANE_TEST_FEW_PATHS=1 (the sanitizer runs). A suite runs in
# one process, so the sanitizers' start-up and leak check are paid once per
# suite, not once per test.
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${status}):\n${errors}")
endif()

# Suite lines end with a dot and do not start with a space: "Suite." or, for
# parameterized and typed suites, "Prefix/Suite." and "Suite/0.  # TypeParam = T".
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(entries "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND entries "add_test([==[${AREA}/${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    if(LABEL)
      string(APPEND entries "set_tests_properties([==[${AREA}/${suite}]==] PROPERTIES LABELS [==[${LABEL}]==])\n")
    endif()
    if(FEW_PATHS)
      string(APPEND entries
             "set_tests_properties([==[${AREA}/${suite}]==] PROPERTIES ENVIRONMENT [==[JORVANE_TEST_FEW_PATHS=1]==])\n")
    endif()
    math(EXPR count "${count} + 1")
  elseif(NOT line MATCHES "^( |$|Running main\\(\\) from )")
    # A suite this script cannot name would silently not run.
    message(FATAL_ERROR "${EXECUTABLE}: cannot read the test listing line '${line}'")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} lists no test suite")
endif()
file(WRITE "${OUTPUT}" "${entries}")
