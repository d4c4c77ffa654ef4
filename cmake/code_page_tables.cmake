# The host's code page tables, made from Python's codecs, for the programs
# that convert from and into the Windows code pages (vsfx run, the creator's
# judgement of the publisher's texts and passwords). Sets
# VSFX_CODE_PAGE_SOURCE, the generated source to compile in.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(VSFX_CODE_PAGE_SOURCE ${CMAKE_BINARY_DIR}/generated/code_page_tables.cpp)
add_custom_command(OUTPUT ${VSFX_CODE_PAGE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/codepages/make_code_pages.py ${VSFX_CODE_PAGE_SOURCE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/codepages/make_code_pages.py
  COMMENT "Making the code page tables")
