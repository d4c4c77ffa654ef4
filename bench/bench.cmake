# Benchmarks: programs in the artifact folder, run by hand (not tests).

add_executable(vsfx-bench-inflate ${CMAKE_SOURCE_DIR}/bench/inflate_bench.cpp)
target_link_libraries(vsfx-bench-inflate PRIVATE vsfx_core vsfx_posix ZLIB::ZLIB PkgConfig::LIBDEFLATE)

add_executable(vsfx-bench-write-floor ${CMAKE_SOURCE_DIR}/bench/write_floor.cpp)
