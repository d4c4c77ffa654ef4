# vsfx create --icon and --version-info, read back by an independent parser,
# mingw windres, vsfx inspect and run, and osslsigncode.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_FOUND OR NOT VSFX_STUBS)
  return()
endif()
find_program(VSFX_WINDRES NAMES x86_64-w64-mingw32-windres i686-w64-mingw32-windres)
add_test(NAME creator_resources
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/creator_resources_test.py ${VSFX_BIN_DIR} -v)
set_tests_properties(creator_resources PROPERTIES
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;VSFX_WINDRES=${VSFX_WINDRES}")
