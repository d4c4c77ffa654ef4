// What the compiler may call on its own in a program without a C runtime.
#include <stddef.h>

extern "C" {

void* memcpy(void* dest, const void* src, size_t count) {
    unsigned char* d = (unsigned char*)dest;
    const unsigned char* s = (const unsigned char*)src;
    while (count--) *d++ = *s++;
    return dest;
}

void* memmove(void* dest, const void* src, size_t count) {
    unsigned char* d = (unsigned char*)dest;
    const unsigned char* s = (const unsigned char*)src;
    if (d < s) {
        while (count--) *d++ = *s++;
    } else {
        while (count--) d[count] = s[count];
    }
    return dest;
}

void* memset(void* dest, int value, size_t count) {
    unsigned char* d = (unsigned char*)dest;
    while (count--) *d++ = (unsigned char)value;
    return dest;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; count; count--, x++, y++)
        if (*x != *y) return *x - *y;
    return 0;
}

// A pure virtual call cannot happen in a correct program.
void __cxa_pure_virtual() { __builtin_trap(); }

}
