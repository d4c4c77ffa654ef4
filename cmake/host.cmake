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

# vsfx.exe, the creator for Windows, needs the source of the host's libdeflate
# (scripts/libdeflate_source.sh puts it there).
set(VSFX_LIBDEFLATE_SOURCE "${CMAKE_SOURCE_DIR}/build/third_party/libdeflate-${LIBDEFLATE_VERSION}"
    CACHE PATH "libdeflate's source, the host's version, for vsfx.exe")
set(VSFX_WINDOWS_TOOL_BUILT OFF)
if(VSFX_STUBS AND EXISTS "${VSFX_LIBDEFLATE_SOURCE}/lib/deflate_compress.c")
  set(VSFX_WINDOWS_TOOL_BUILT ON)
endif()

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

include(${CMAKE_SOURCE_DIR}/cmake/code_page_tables.cmake)
target_sources(vsfx_posix PRIVATE ${VSFX_CODE_PAGE_SOURCE})

if(VSFX_FAKE_SOURCES)
  add_library(vsfx_fake STATIC ${VSFX_FAKE_SOURCES})
  target_include_directories(vsfx_fake PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vsfx_fake PUBLIC vsfx_posix)
endif()

# The vsfx command: the host programs over the core and the POSIX side of
# the host layer.
add_executable(vsfx ${VSFX_TOOL_SOURCES} ${VSFX_TOOL_POSIX_SOURCES} ${VSFX_STUB_CODE_TOOL_SOURCES})
find_package(Threads REQUIRED)
target_link_libraries(vsfx PRIVATE vsfx_core vsfx_posix PkgConfig::LIBDEFLATE Threads::Threads)
target_compile_options(vsfx PRIVATE ${VSFX_WARNINGS})
vsfx_builtin_texts(vsfx)
target_compile_definitions(vsfx PRIVATE VSFX_VERSION="${PROJECT_VERSION}" VSFX_COPYRIGHT="${VSFX_COPYRIGHT}")
# Hardened as Debian builds its programs: checked buffer calls (where the
# sanitizers do not check them), every symbol bound at start-up.
if(NOT VSFX_SANITIZE)
  target_compile_definitions(vsfx PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
target_link_options(vsfx PRIVATE -Wl,-z,relro,-z,now)

# The manual page and the bash completion, made from vsfx's own --help, and
# the package's changelog, compressed as Debian wants them.
set(VSFX_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/package-docs)
set(VSFX_PACKAGE_DOC_FILES ${VSFX_PACKAGE_DOCS}/vsfx.1 ${VSFX_PACKAGE_DOCS}/vsfx.1.gz
    ${VSFX_PACKAGE_DOCS}/vsfx.bash-completion ${VSFX_PACKAGE_DOCS}/changelog.gz)
add_custom_command(OUTPUT ${VSFX_PACKAGE_DOC_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VSFX_PACKAGE_DOCS}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/package_docs/make_package_docs.py
          $<TARGET_FILE:vsfx> ${CMAKE_SOURCE_DIR}/packaging/changelog ${VSFX_PACKAGE_DOCS}
  DEPENDS vsfx ${CMAKE_SOURCE_DIR}/tools/package_docs/make_package_docs.py ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Making the manual page and the bash completion from vsfx --help")
add_custom_target(package_docs ALL DEPENDS ${VSFX_PACKAGE_DOC_FILES})

# Subdirectories own their targets (the generators, tests, bench, fuzz).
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
        "-DVSFX_COPYRIGHT=${VSFX_COPYRIGHT}"
        ${resgen_arg}
      BUILD_ALWAYS ON
      INSTALL_COMMAND "")
    if(TARGET vsfx-resgen)
      add_dependencies(stub_${arch} vsfx-resgen)
    endif()
  endforeach()
endif()

# vsfx.exe for Windows (x86-64), when the compressor's source is at hand.
if(VSFX_WINDOWS_TOOL_BUILT)
  ExternalProject_Add(tool_windows
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/tool-windows
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-x64.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DVSFX_BIN_DIR=${VSFX_BIN_DIR}
      -DVSFX_WINDOWS_TOOL=ON
      "-DVSFX_COPYRIGHT=${VSFX_COPYRIGHT}"
      -DVSFX_LIBDEFLATE_SOURCE=${VSFX_LIBDEFLATE_SOURCE}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
elseif(VSFX_STUBS)
  message(STATUS "vsfx.exe left out: no libdeflate ${LIBDEFLATE_VERSION} source (run scripts/libdeflate_source.sh)")
endif()

# Installing: vsfx in bin/, the stubs (and vsfx.exe) in share/vsfx/, where
# vsfx looks for the stub; its manual page, its bash completion, and in
# share/doc/vsfx/ the copyright (ours, and that of the compressor vsfx.exe
# carries) and the changelog.
include(GNUInstallDirs)
install(TARGETS vsfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(VSFX_STUBS)
  install(FILES ${VSFX_BIN_DIR}/vsfx-stub-x86.exe ${VSFX_BIN_DIR}/vsfx-stub-x64.exe
          DESTINATION ${CMAKE_INSTALL_DATADIR}/vsfx)
endif()
if(VSFX_WINDOWS_TOOL_BUILT)
  # A Windows program: nothing on this system runs it, so no execute bits.
  install(FILES ${VSFX_BIN_DIR}/vsfx.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/vsfx)
endif()
install(FILES ${VSFX_PACKAGE_DOCS}/vsfx.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VSFX_PACKAGE_DOCS}/vsfx.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vsfx)
# The publishers' texts files (vsfx create --texts), the English template
# and the shipped translations.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/texts/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vsfx/texts
        FILES_MATCHING PATTERN "*.txt")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${VSFX_PACKAGE_DOCS}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vsfx)

set(CPACK_PACKAGE_NAME vsfx)
set(CPACK_PACKAGE_VENDOR "Vornak Developers")
set(CPACK_PACKAGE_CONTACT "Vornak Developers <developers@vornak.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes self-extracting ZIP archives for Windows")
# Under the summary line; a blank line between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION "vsfx create makes a self-extractor from files, folders or an existing ZIP
archive: one Windows program (for Windows 95 and later) that tests its own
file, asks for a folder and extracts every entry into it. Entries are stored
or compressed with Deflate, optionally encrypted with the traditional PKWARE
cipher, optionally spread over floppy disks.

vsfx inspect shows a self-extractor's configuration and entries, and vsfx run
extracts it on Linux as its program would on Windows. The package also holds
both stubs and vsfx.exe, the creator for Windows.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries vsfx links (libdeflate, the C++ runtime) as Debian names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Folders as Debian has them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
