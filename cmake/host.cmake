# The host build: the core as a library, the vsfx command, the tests, the
# fuzz targets and benchmarks; and, through ExternalProject, the two stubs.

option(VSFX_STUBS "Build the two Windows stubs with mingw-w64" ON)
option(VSFX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VSFX_TESTS "Build the tests" ON)
option(VSFX_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

set(VSFX_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(VSFX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(ZLIB REQUIRED)

add_library(vsfx_core STATIC ${VSFX_CORE_SOURCES})
target_include_directories(vsfx_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(vsfx_core PRIVATE ${VSFX_WARNINGS} -fno-exceptions -fno-rtti)

add_library(vsfx_posix STATIC ${VSFX_POSIX_SOURCES})
target_include_directories(vsfx_posix PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(vsfx_posix PRIVATE ${VSFX_WARNINGS})
# The core calls the seam, and the seam uses the core's text codecs: a
# cycle, which CMake repeats on the link line.
target_link_libraries(vsfx_posix PUBLIC vsfx_core)
target_link_libraries(vsfx_core PUBLIC vsfx_posix)

# The host's code page tables, made from Python's codecs.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(VSFX_CODE_PAGE_SOURCE ${CMAKE_BINARY_DIR}/generated/code_page_tables.cpp)
add_custom_command(OUTPUT ${VSFX_CODE_PAGE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/codepages/make_code_pages.py ${VSFX_CODE_PAGE_SOURCE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/codepages/make_code_pages.py
  COMMENT "Making the code page tables")
target_sources(vsfx_posix PRIVATE ${VSFX_CODE_PAGE_SOURCE})

if(VSFX_FAKE_SOURCES)
  add_library(vsfx_fake STATIC ${VSFX_FAKE_SOURCES})
  target_include_directories(vsfx_fake PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vsfx_fake PUBLIC vsfx_posix)
endif()

# Subdirectories own their targets (tools, tests, bench, fuzz).
include(${CMAKE_SOURCE_DIR}/tools/tools.cmake OPTIONAL)

# The compressed store, made from resources/ by vsfx-resgen.
set(VSFX_STORE_SOURCE ${CMAKE_BINARY_DIR}/generated/resource_data.cpp)
add_custom_command(OUTPUT ${VSFX_STORE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND vsfx-resgen ${CMAKE_SOURCE_DIR}/resources ${VSFX_STORE_SOURCE}
  DEPENDS vsfx-resgen ${VSFX_RESOURCE_INPUTS}
  COMMENT "Packing the resource store")
target_sources(vsfx_core PRIVATE ${VSFX_STORE_SOURCE})

if(VSFX_TESTS)
  enable_testing()
  include(${CMAKE_SOURCE_DIR}/tests/tests.cmake OPTIONAL)
endif()
include(${CMAKE_SOURCE_DIR}/bench/bench.cmake OPTIONAL)
if(VSFX_FUZZ)
  include(${CMAKE_SOURCE_DIR}/fuzz/fuzz.cmake OPTIONAL)
endif()

if(VSFX_STUBS)
  include(ExternalProject)
  foreach(arch x86 x64)
    set(resgen_arg)
    if(TARGET vsfx-resgen)
      set(resgen_arg -DVSFX_RESGEN=$<TARGET_FILE:vsfx-resgen>)
    endif()
    ExternalProject_Add(stub_${arch}
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${CMAKE_BINARY_DIR}/stub-${arch}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-${arch}.cmake
        -DCMAKE_BUILD_TYPE=MinSizeRel
        -DVSFX_BIN_DIR=${VSFX_BIN_DIR}
        ${resgen_arg}
      BUILD_ALWAYS ON
      INSTALL_COMMAND "")
    if(TARGET vsfx-resgen)
      add_dependencies(stub_${arch} vsfx-resgen)
    endif()
  endforeach()
endif()
