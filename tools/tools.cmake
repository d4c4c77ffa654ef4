# Host tools: the vsfx command.
file(GLOB VSFX_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/vsfx/*.cpp)
list(FILTER VSFX_TOOL_SOURCES EXCLUDE REGEX "_win32\\.cpp$")
add_executable(vsfx ${VSFX_TOOL_SOURCES})
find_package(Threads REQUIRED)
target_link_libraries(vsfx PRIVATE vsfx_core vsfx_posix PkgConfig::LIBDEFLATE Threads::Threads)
target_compile_options(vsfx PRIVATE ${VSFX_WARNINGS})
target_compile_definitions(vsfx PRIVATE VSFX_VERSION="${PROJECT_VERSION}")

# vsfx-resgen: packs resources/ into the compressed store (run by the build).
add_executable(vsfx-resgen ${CMAKE_SOURCE_DIR}/tools/resgen/resgen.cpp)
target_link_libraries(vsfx-resgen PRIVATE PkgConfig::LIBDEFLATE ZLIB::ZLIB)
target_compile_options(vsfx-resgen PRIVATE ${VSFX_WARNINGS})
