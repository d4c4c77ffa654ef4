# libFuzzer targets (clang only): scripts/fuzz.sh configures a separate build
# with VSFX_FUZZ on. The core and the POSIX seam are instrumented like the
# targets; the other programs of the tree are left out of this build.

set(VSFX_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
foreach(lib vsfx_core vsfx_posix vsfx_fake)
  if(TARGET ${lib})
    target_compile_options(${lib} PRIVATE ${VSFX_FUZZ_FLAGS})
  endif()
endforeach()

get_property(vsfx_other_targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${vsfx_other_targets})
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
    target_link_options(${t} PRIVATE -fsanitize=address,undefined)
  endif()
endforeach()

add_executable(fuzz-inflate ${CMAKE_SOURCE_DIR}/fuzz/inflate_fuzz.cpp)
target_compile_options(fuzz-inflate PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -g)
target_link_options(fuzz-inflate PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz-inflate PRIVATE vsfx_core vsfx_posix ZLIB::ZLIB)
set_target_properties(fuzz-inflate PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VSFX_BIN_DIR})
