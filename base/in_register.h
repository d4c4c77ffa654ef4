// inRegister: a global reached through a register.
//
// Code for i686 reaches a global by its absolute address: four bytes and a
// relocation entry for every use. A function that uses one global often
// takes its address once with inRegister and reaches the fields by short
// offsets from a register. Elsewhere it is the plain reference.
#ifndef VSFX_BASE_IN_REGISTER_H
#define VSFX_BASE_IN_REGISTER_H

template <typename T>
inline T& inRegister(T& global) {
    T* address = &global;
#if defined(__i386__)
    // The compiler no longer knows the address, so it keeps it in a register.
    __asm__("" : "+r"(address));
#endif
    return *address;
}

#endif
