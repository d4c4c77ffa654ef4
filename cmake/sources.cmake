# The source sets. The portable core compiles for the host and into the
# CRT-free stub alike; files named *_win32.cpp are the stub's alone.

file(GLOB VSFX_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/base/*.cpp
  ${CMAKE_SOURCE_DIR}/codecs/*.cpp
  ${CMAKE_SOURCE_DIR}/engine/*.cpp
  ${CMAKE_SOURCE_DIR}/container/*.cpp
  ${CMAKE_SOURCE_DIR}/app/*.cpp
  ${CMAKE_SOURCE_DIR}/ui/*.cpp)
list(FILTER VSFX_CORE_SOURCES EXCLUDE REGEX "_win32\\.cpp$")
# The record with the marker lives only in the stub's image.
list(REMOVE_ITEM VSFX_CORE_SOURCES ${CMAKE_SOURCE_DIR}/container/sfx_record.cpp)

file(GLOB VSFX_WIN32_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/win32/*.cpp
  ${CMAKE_SOURCE_DIR}/app/*_win32.cpp
  ${CMAKE_SOURCE_DIR}/ui/*_win32.cpp)

file(GLOB VSFX_POSIX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/posix/*.cpp)
file(GLOB VSFX_FAKE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/fake/*.cpp)

# Resources: messages and dialog templates, compressed at build time.
file(GLOB VSFX_RESOURCE_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.txt)

# The same sources as strings in a host program (vsfx create --texts).
function(vsfx_builtin_texts target)
  set(source ${CMAKE_BINARY_DIR}/generated/builtin_texts.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${source}
            -P ${CMAKE_SOURCE_DIR}/cmake/builtin_texts.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/builtin_texts.cmake ${VSFX_RESOURCE_INPUTS}
    COMMENT "Writing the built-in texts for vsfx create")
  target_sources(${target} PRIVATE ${source})
endfunction()

# The host programs, shared by vsfx and vsfx.exe: the command line, the
# creator, the inspector and the image they both read, over the host layer
# (a *_posix.cpp and a *_win32.cpp file per service in host/). What runs the
# stub's own code on this machine is vsfx's alone, the runner and the
# inspector's data test: on Windows the self-extractor is the program.
file(GLOB VSFX_TOOL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/command/*.cpp
  ${CMAKE_SOURCE_DIR}/creator/*.cpp
  ${CMAKE_SOURCE_DIR}/image/*.cpp
  ${CMAKE_SOURCE_DIR}/inspector/*.cpp
  ${CMAKE_SOURCE_DIR}/host/*.cpp)
list(FILTER VSFX_TOOL_SOURCES EXCLUDE REGEX "_(posix|win32)\\.cpp$")
list(REMOVE_ITEM VSFX_TOOL_SOURCES ${CMAKE_SOURCE_DIR}/inspector/data_test.cpp)
file(GLOB VSFX_TOOL_POSIX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/*_posix.cpp)
file(GLOB VSFX_TOOL_WIN32_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/command/*_win32.cpp
  ${CMAKE_SOURCE_DIR}/host/*_win32.cpp)
file(GLOB VSFX_STUB_CODE_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/runner/*.cpp
     ${CMAKE_SOURCE_DIR}/inspector/data_test.cpp)
# What the host programs take of the portable core; vsfx.exe compiles these
# itself, vsfx links the core library.
set(VSFX_TOOL_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/base/utf8.cpp
  ${CMAKE_SOURCE_DIR}/base/windows_names.cpp
  ${CMAKE_SOURCE_DIR}/codecs/crc32.cpp
  ${CMAKE_SOURCE_DIR}/codecs/crc32_clmul.cpp
  ${CMAKE_SOURCE_DIR}/codecs/crypt.cpp
  ${CMAKE_SOURCE_DIR}/codecs/aes.cpp
  ${CMAKE_SOURCE_DIR}/codecs/aes_ni.cpp
  ${CMAKE_SOURCE_DIR}/codecs/aes_zip.cpp
  ${CMAKE_SOURCE_DIR}/codecs/sha1.cpp
  ${CMAKE_SOURCE_DIR}/codecs/sha1_ni.cpp
  ${CMAKE_SOURCE_DIR}/codecs/hmac_sha1.cpp
  ${CMAKE_SOURCE_DIR}/container/sfx_config.cpp
  ${CMAKE_SOURCE_DIR}/container/zip_records.cpp)
