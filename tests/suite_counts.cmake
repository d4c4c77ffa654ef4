# The closing line of scripts/test.sh, counted from recorded output.
add_test(NAME suite_counts
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/suite_counts_test.sh ${CMAKE_SOURCE_DIR}/scripts/test_counts.awk)
set_tests_properties(suite_counts PROPERTIES TIMEOUT 60)
