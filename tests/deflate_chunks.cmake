# The creator's chunk joining is tested on its own against zlib
# (tests/deflate_chunks_test.cpp): its source goes into the test binary.
target_sources(vsfx_tests PRIVATE ${CMAKE_SOURCE_DIR}/creator/deflate_chunks.cpp
               ${CMAKE_SOURCE_DIR}/image/deflate_walk.cpp)
