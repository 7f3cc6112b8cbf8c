# Run by CTest (through the file orvanel_test() generates) when a test program
# is newer than its list of suites: lists the program's tests and writes one
# CTest entry per test suite, which runs the suite's tests in one process
# (--gtest_filter=<Suite>.*). A test program starts in a tenth of a second or
# more (it loads about a hundred shared libraries), so one process per test
# would spend a third of the run starting programs.
#
# orvanel_write_suites(<program> <working folder> <output file> <timeout> <labels>)
function(orvanel_write_suites program workdir output timeout labels)
  execute_process(COMMAND "${program}" --gtest_list_tests
                  WORKING_DIRECTORY "${workdir}"
                  TIMEOUT 60
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot list the tests of ${program} (${result}):\n${listing}${errors}")
  endif()
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  foreach(line IN LISTS lines)
    # A suite's line starts at the left margin and ends in a dot (a typed
    # suite's line adds a comment); the tests follow, indented.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(script "")
  foreach(suite IN LISTS suites)
    string(APPEND script
      "add_test([==[${suite}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==]"
      " TIMEOUT ${timeout}")
    if(NOT labels STREQUAL "")
      string(APPEND script " LABELS [==[${labels}]==]")
    endif()
    string(APPEND script ")\n")
  endforeach()
  if(suites STREQUAL "")
    string(APPEND script "add_test([==[${program}_HAS_NO_TESTS]==] [==[${program}_HAS_NO_TESTS]==])\n")
  endif()
  file(WRITE "${output}" "${script}")
endfunction()
