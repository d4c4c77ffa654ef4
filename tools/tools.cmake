# Host tools: the vsfx command.
file(GLOB VSFX_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/vsfx/*.cpp)
add_executable(vsfx ${VSFX_TOOL_SOURCES})
target_link_libraries(vsfx PRIVATE vsfx_core vsfx_posix PkgConfig::LIBDEFLATE)
target_compile_options(vsfx PRIVATE ${VSFX_WARNINGS})

# vsfx-resgen: packs resources/ into the compressed store (run by the build).
add_executable(vsfx-resgen ${CMAKE_SOURCE_DIR}/tools/resgen/resgen.cpp)
target_link_libraries(vsfx-resgen PRIVATE PkgConfig::LIBDEFLATE ZLIB::ZLIB)
target_compile_options(vsfx-resgen PRIVATE ${VSFX_WARNINGS})
