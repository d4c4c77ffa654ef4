# The Windows stub: CRT-free, imports only system DLLs, GUI subsystem 4.0.

# The resource script, with the build's version filled in.
set(VSFX_RC_ICON ${CMAKE_SOURCE_DIR}/platform/win32/vsfx.ico)
set(VSFX_RC_MANIFEST ${CMAKE_SOURCE_DIR}/platform/win32/stub.manifest)
set(VSFX_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(stub_rc ${CMAKE_BINARY_DIR}/generated/stub.rc)
configure_file(${CMAKE_SOURCE_DIR}/platform/win32/stub.rc.in ${stub_rc} @ONLY)

set(stub vsfx-stub-${VSFX_ARCH})

# The compressed store, made by the host build's vsfx-resgen.
if(NOT VSFX_RESGEN)
  message(FATAL_ERROR "VSFX_RESGEN must name the host's vsfx-resgen")
endif()
set(store_source ${CMAKE_BINARY_DIR}/generated/resource_data.cpp)
add_custom_command(OUTPUT ${store_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${VSFX_RESGEN} ${CMAKE_SOURCE_DIR}/resources ${store_source}
  DEPENDS ${VSFX_RESGEN} ${VSFX_RESOURCE_INPUTS}
  COMMENT "Packing the resource store")

set_source_files_properties(${stub_rc} PROPERTIES
  OBJECT_DEPENDS "${VSFX_RC_ICON};${VSFX_RC_MANIFEST}")
# What the compiler calls on its own (memcpy, the i686 64-bit division) stays
# out of the whole-program step: the optimiser's output refers to these after
# the link has chosen its inputs, so they must already be real code then.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/win32/crt_free.cpp PROPERTIES
  COMPILE_OPTIONS -fno-lto)

if(VSFX_ARCH STREQUAL "x86")
  set(entry _vsfxEntry@0)
  # Nothing in the code refers to the configuration record (the creator
  # patches it in the file), so --gc-sections would drop it: keep it as a root.
  set(record _sfx_config_record)
else()
  set(entry vsfxEntry)
  set(record sfx_config_record)
endif()

# Code for size: whole-program optimisation across the files, no frame
# pointer, functions called once kept out of line (inlined into the large
# callers they cost more registers and bytes than the call), no switch tables.
# Then what -Oz still does for speed at a cost in bytes: splitting functions
# to inline their early exits, saving registers on some paths only,
# specialising functions for constant arguments, branch-free selects, and
# arrays aligned beyond the ABI for vector loads the stub never makes, and
# jump threading (on the trees and again on the RTL), which copies blocks so
# that a known condition skips its test; and two analyses that cost bytes
# here: the loops' final values computed ahead (scev-cprop) and the
# functions' side-effect summaries (modref), and the merging of like tails
# of blocks, which costs more jumps than it saves here; the whole program's
# points-to analysis (ipa-pta) saves bytes. Each measured on the i686 stub.
# The i686 stub is made of the i386's instructions alone, so that it runs on
# every processor Windows 95 runs on (a 386DX and later); scripts/check_stub.py
# refuses anything newer in it (the 486's set makes the very same stub). The
# tuning stays the compiler's usual one (for the i386 itself the code is 28
# bytes larger). It keeps the stack aligned to 4 bytes, as Win32 itself does
# (no SSE code here wants more).
set(stub_code_flags -Oz -fomit-frame-pointer -fno-inline-functions-called-once
  -fno-tree-switch-conversion -fno-jump-tables
  -fno-partial-inlining -fno-shrink-wrap -fno-ipa-cp -fno-if-conversion -fira-region=mixed
  -malign-data=abi
  -fno-tree-dominator-opts -fno-thread-jumps -fno-tree-scev-cprop -fno-ipa-modref -fipa-pta
  -fno-tree-tail-merge)
if(VSFX_ARCH STREQUAL "x86")
  list(APPEND stub_code_flags -march=i386 -mtune=generic -mpreferred-stack-boundary=2)
endif()

# vsfx_stub(NAME LTO): the stub's image from every source, with or without the
# whole-program step, and the linker's map beside it in the build folder.
function(vsfx_stub name lto)
  set(code_flags ${stub_code_flags})
  if(lto)
    list(APPEND code_flags -flto)
  endif()
  add_executable(${name} ${VSFX_CORE_SOURCES} ${VSFX_WIN32_SOURCES}
    ${CMAKE_SOURCE_DIR}/container/sfx_record.cpp ${store_source} ${stub_rc})
  set_target_properties(${name} PROPERTIES SUFFIX ".exe")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE VSFX_FREESTANDING WIN32_LEAN_AND_MEAN)
  target_compile_options(${name} PRIVATE
    ${code_flags} -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-stack-protector -fno-threadsafe-statics -fno-use-cxa-atexit
    -fno-ident -ffunction-sections
    -Wall -Wextra -Wno-unused-parameter -Werror)
  target_link_options(${name} PRIVATE
    ${code_flags} -nostdlib -mwindows -s
    -Wl,--subsystem,windows:4.0 -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,-e,${entry} -Wl,--gc-sections -Wl,--no-insert-timestamp
    -Wl,--require-defined=${record} -Wl,-Map,${CMAKE_BINARY_DIR}/${name}.map)
  # No libgcc: its helpers bring unwinding tables, and one that the
  # optimiser's output needs only after the whole-program step makes ld 2.40
  # crash; what the stub needs of it is in crt_free.cpp, and anything else
  # fails the link plainly.
  target_link_libraries(${name} PRIVATE kernel32 user32 gdi32 advapi32)
endfunction()

vsfx_stub(${stub} ON)
# The same stub linked file by file, never shipped: its map shows what each
# object contributes before the whole-program step (bench/stub_size.sh).
vsfx_stub(${stub}-parts OFF)
set_target_properties(${stub}-parts PROPERTIES EXCLUDE_FROM_ALL ON
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# After the stub itself, so that the store's rule never runs for both at once.
add_dependencies(${stub}-parts ${stub})

include(${CMAKE_SOURCE_DIR}/cmake/stub_checks.cmake OPTIONAL)
