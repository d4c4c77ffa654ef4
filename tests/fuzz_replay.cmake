# The fuzz targets' seeds and every input that once found a fault, replayed
# through the targets' entry points without libFuzzer: they run with the
# suite, under its sanitizers when the build has them.
file(GLOB VSFX_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
if(VSFX_FUZZ_TARGETS AND TARGET vsfx_fake)
  add_library(vsfx_replay_support STATIC ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(vsfx_replay_support PUBLIC vsfx_core vsfx_fake vsfx_posix ZLIB::ZLIB)
  target_compile_options(vsfx_replay_support PRIVATE ${VSFX_WARNINGS})
  foreach(src ${VSFX_FUZZ_TARGETS})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" target ${name})
    add_executable(replay_${target} ${src})
    target_link_libraries(replay_${target} PRIVATE vsfx_replay_support)
    target_compile_options(replay_${target} PRIVATE ${VSFX_WARNINGS})
    set_target_properties(replay_${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME fuzz_replay.${target}
      COMMAND replay_${target} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target} ${CMAKE_SOURCE_DIR}/fuzz/regressions/${target})
  endforeach()
endif()
