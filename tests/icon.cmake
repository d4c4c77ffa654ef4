# The program icon: the committed file is exactly what its drawing script
# makes, and each stub's resource section holds that icon group and nothing
# else.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_FOUND)
  return()
endif()
add_test(NAME icon_matches_script
  COMMAND sh -c "'${Python3_EXECUTABLE}' '${CMAKE_SOURCE_DIR}/tools/icon/make_icon.py' icon_check.ico && cmp icon_check.ico '${CMAKE_SOURCE_DIR}/platform/win32/vsfx.ico'"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
if(VSFX_STUBS)
  add_test(NAME stub_resources_icon_only
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/icon/check_resources.py
            ${VSFX_BIN_DIR}/vsfx-stub-x86.exe ${VSFX_BIN_DIR}/vsfx-stub-x64.exe)
endif()
