// The block moves the compiler may call for copies and clears of whole objects. Written as
// string instructions, so that the compiler cannot turn them back into calls of themselves.
// Tiny model: ES = DS and the direction flag is clear, as start-up leaves them.
#include <stddef.h>

extern "C" {

void* memcpy(void* dest, const void* src, size_t n) {
    void* d = dest;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dest;
}

void* memset(void* dest, int c, size_t n) {
    void* d = dest;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dest;
}

void* memmove(void* dest, const void* src, size_t n) {
    if (dest <= src) return memcpy(dest, src, n);
    void* d = static_cast<char*>(dest) + n - 1;
    const void* s = static_cast<const char*>(src) + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dest;
}
}
