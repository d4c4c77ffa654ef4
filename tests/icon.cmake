# The program icon: the committed file is exactly what its drawing script
# makes. Each stub's resource section holds that icon group, the manifest and
# the version information of this build, and nothing else.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_FOUND)
  return()
endif()
add_test(NAME icon_matches_script
  COMMAND sh -c "'${Python3_EXECUTABLE}' '${CMAKE_SOURCE_DIR}/tools/icon/make_icon.py' icon_check.ico && cmp icon_check.ico '${CMAKE_SOURCE_DIR}/platform/win32/vsfx.ico'"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
if(VSFX_STUBS)
  add_test(NAME stub_resources
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/stub_resources.py ${PROJECT_VERSION}
            ${VSFX_BIN_DIR}/vsfx-stub-x86.exe ${VSFX_BIN_DIR}/vsfx-stub-x64.exe)
  set_tests_properties(stub_resources PROPERTIES LABELS stub)
endif()
