# The committed icon is exactly what its drawing script makes.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME icon_matches_script
    COMMAND sh -c "'${Python3_EXECUTABLE}' '${CMAKE_SOURCE_DIR}/tools/icon/make_icon.py' icon_check.ico && cmp icon_check.ico '${CMAKE_SOURCE_DIR}/platform/win32/vsfx.ico'"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
