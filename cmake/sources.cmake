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
file(GLOB VSFX_RESOURCE_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
