# Host tools: the vsfx command.
file(GLOB VSFX_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/vsfx/*.cpp)
add_executable(vsfx ${VSFX_TOOL_SOURCES})
target_link_libraries(vsfx PRIVATE vsfx_core vsfx_posix PkgConfig::LIBDEFLATE)
target_compile_options(vsfx PRIVATE ${VSFX_WARNINGS})
