# End-to-end tests of the Windows stub under 64-bit Wine (tests/wine/).
#
# Two helper programs of the suite are built for Windows with the normal C
# runtime: wintest.exe reads the screen, fake_archiver.exe records how the
# stub starts it. The tests need the x64 stub, so they exist only with it.
if(NOT VSFX_STUBS)
  return()
endif()
find_program(VSFX_MINGW64_CXX x86_64-w64-mingw32-g++)
find_package(Python3 COMPONENTS Interpreter)
if(NOT VSFX_MINGW64_CXX OR NOT Python3_FOUND)
  message(STATUS "Wine tests left out: x86_64-w64-mingw32-g++ or python3 missing")
  return()
endif()

set(wine_helpers ${CMAKE_BINARY_DIR}/wine)
add_custom_command(OUTPUT ${wine_helpers}/wintest.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${wine_helpers}
  COMMAND ${VSFX_MINGW64_CXX} -O2 -Wall -Wextra -static -o ${wine_helpers}/wintest.exe
          ${CMAKE_SOURCE_DIR}/tests/wine/wintest.cpp -lversion -lgdi32
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/wintest.cpp
  COMMENT "Building the Wine test helper wintest.exe")
add_custom_command(OUTPUT ${wine_helpers}/fake_archiver.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${wine_helpers}
  COMMAND ${VSFX_MINGW64_CXX} -O2 -Wall -Wextra -static -mwindows -o ${wine_helpers}/fake_archiver.exe
          ${CMAKE_SOURCE_DIR}/tests/wine/fake_archiver.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/fake_archiver.cpp
  COMMENT "Building the Wine test helper fake_archiver.exe")
add_custom_target(wine_helpers ALL
  DEPENDS ${wine_helpers}/wintest.exe ${wine_helpers}/fake_archiver.exe)

file(GLOB wine_test_modules CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/test_*.py)
foreach(module ${wine_test_modules})
  get_filename_component(name ${module} NAME_WE)
  string(REGEX REPLACE "^test_" "wine_" test_name ${name})
  add_test(NAME ${test_name}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v ${name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/wine)
  set_tests_properties(${test_name} PROPERTIES
    LABELS "wine;nosan"
    TIMEOUT 900
    # Skipped (not passed) when Wine or Xvfb is missing.
    SKIP_REGULAR_EXPRESSION "Wine tests need"
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;VSFX_BIN_DIR=${VSFX_BIN_DIR};VSFX_WINE_HELPERS=${wine_helpers};VSFX_WINE_WORK=${CMAKE_BINARY_DIR}/wine/work;VSFX_WINDOWS_TOOL_BUILT=$<IF:$<BOOL:${VSFX_WINDOWS_TOOL_BUILT}>,1,0>")
endforeach()
