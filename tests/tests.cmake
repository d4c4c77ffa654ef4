# The test suite: one GoogleTest binary from tests/*_test.cpp, and script
# tests registered by the files that need them.
find_package(GTest REQUIRED)
# The tests' own AES entries are made with libcrypto, apart from our cipher.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
include(GoogleTest)

file(GLOB VSFX_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp
     ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_executable(vsfx_tests ${VSFX_TEST_SOURCES})
target_include_directories(vsfx_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(vsfx_tests PRIVATE vsfx_core vsfx_posix GTest::gtest GTest::gtest_main
                      ZLIB::ZLIB PkgConfig::LIBDEFLATE OpenSSL::Crypto)
if(TARGET vsfx_fake)
  target_link_libraries(vsfx_tests PRIVATE vsfx_fake)
endif()
target_compile_definitions(vsfx_tests PRIVATE
  VSFX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VSFX_BIN_DIR="${VSFX_BIN_DIR}")
set_target_properties(vsfx_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
# Tests whose name says PastFourGiB move more than 4 GiB of data, and the
# archive of more than 65,535 entries makes one file a few thousand times:
# minutes each, many more under the sanitizers, whose checks they add
# nothing to, so they run once.
set(vsfx_large_tests "*PastFourGiB*:*MoreThan65535*")
gtest_discover_tests(vsfx_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-${vsfx_large_tests}" PROPERTIES TIMEOUT 600)
gtest_discover_tests(vsfx_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "${vsfx_large_tests}"
                     PROPERTIES TIMEOUT 1800 LABELS nosan)

# Further registrations (script tests, stub checks) live beside their tests.
file(GLOB VSFX_TEST_CMAKE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cmake)
list(REMOVE_ITEM VSFX_TEST_CMAKE ${CMAKE_SOURCE_DIR}/tests/tests.cmake)
foreach(f ${VSFX_TEST_CMAKE})
  include(${f})
endforeach()
