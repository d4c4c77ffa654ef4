# Build-time generators.

# vsfx-resgen: packs resources/ into the compressed store (run by the build).
add_executable(vsfx-resgen ${CMAKE_SOURCE_DIR}/tools/resgen/resgen.cpp
               ${CMAKE_SOURCE_DIR}/image/resource_source.cpp ${CMAKE_SOURCE_DIR}/base/utf8.cpp)
target_include_directories(vsfx-resgen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(vsfx-resgen PRIVATE PkgConfig::LIBDEFLATE ZLIB::ZLIB)
target_compile_options(vsfx-resgen PRIVATE ${VSFX_WARNINGS})
