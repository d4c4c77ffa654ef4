# vsfx.exe: the creator and inspector for Windows, from the same source as the
# host's vsfx, with the full C++ runtime linked in statically. Its compressor
# is libdeflate's, built from the source of the very version the host links
# (scripts/libdeflate_source.sh), so both make the same files.
if(NOT EXISTS "${VSFX_LIBDEFLATE_SOURCE}/lib/deflate_compress.c")
  message(FATAL_ERROR "no libdeflate source in '${VSFX_LIBDEFLATE_SOURCE}' (scripts/libdeflate_source.sh)")
endif()
add_library(deflate_compress STATIC
  ${VSFX_LIBDEFLATE_SOURCE}/lib/deflate_compress.c
  ${VSFX_LIBDEFLATE_SOURCE}/lib/crc32.c
  ${VSFX_LIBDEFLATE_SOURCE}/lib/utils.c
  ${VSFX_LIBDEFLATE_SOURCE}/lib/x86/cpu_features.c)
target_include_directories(deflate_compress PUBLIC ${VSFX_LIBDEFLATE_SOURCE})
target_compile_options(deflate_compress PRIVATE -O2)

# The code page tables the host has: the creator judges the publisher's texts
# and password by them.
include(${CMAKE_SOURCE_DIR}/cmake/code_page_tables.cmake)

add_executable(vsfx ${VSFX_TOOL_SOURCES} ${VSFX_TOOL_WIN32_SOURCES} ${VSFX_TOOL_CORE_SOURCES}
               ${CMAKE_SOURCE_DIR}/platform/posix/code_pages.cpp ${VSFX_CODE_PAGE_SOURCE})
set_target_properties(vsfx PROPERTIES SUFFIX ".exe")
vsfx_builtin_texts(vsfx)
target_include_directories(vsfx PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(vsfx PRIVATE VSFX_VERSION="${PROJECT_VERSION}" VSFX_COPYRIGHT="${VSFX_COPYRIGHT}"
                           WIN32_LEAN_AND_MEAN
                           _WIN32_WINNT=0x0601 __USE_MINGW_ANSI_STDIO=1
                           _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
target_compile_options(vsfx PRIVATE -O2 -Wall -Wextra -Wno-unused-parameter)
target_link_options(vsfx PRIVATE -static -s -Wl,--no-insert-timestamp)
target_link_libraries(vsfx PRIVATE deflate_compress bcrypt)
