# The stub checks, run again on the built stubs and on doctored copies.
if(VSFX_STUBS)
  find_program(VSFX_PYTHON NAMES python3)
  find_program(VSFX_OBJDUMP_X86 NAMES i686-w64-mingw32-objdump)
  find_program(VSFX_OBJDUMP_X64 NAMES x86_64-w64-mingw32-objdump)
  if(VSFX_PYTHON AND VSFX_OBJDUMP_X86 AND VSFX_OBJDUMP_X64)
    add_test(NAME stub_pe
      COMMAND ${VSFX_PYTHON} ${CMAKE_SOURCE_DIR}/tests/stub_pe_test.py
              ${CMAKE_SOURCE_DIR}/scripts/check_stub.py ${VSFX_BIN_DIR}
              ${VSFX_OBJDUMP_X86} ${VSFX_OBJDUMP_X64})
    set_tests_properties(stub_pe PROPERTIES LABELS "stub;nosan" TIMEOUT 120)
  endif()
endif()
