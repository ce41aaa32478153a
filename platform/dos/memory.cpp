// The block moves the compiler may call on its own for copies and clears.
// String instructions rather than loops, so the compiler cannot turn them
// back into calls to themselves.
#include <stddef.h>

extern "C" {

void* memcpy(void* target, const void* source, size_t n) {
    void* d = target;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(n) : : "memory");
    return target;
}

void* memmove(void* target, const void* source, size_t n) {
    if (target <= source || static_cast<const char*>(source) + n <= target)
        return memcpy(target, source, n);
    // Overlapping with the target above: copy from the end down.
    void* d = static_cast<char*>(target) + n - 1;
    const void* s = static_cast<const char*>(source) + n - 1;
    asm volatile("std\n\t"
                 "rep movsb\n\t"
                 "cld"
                 : "+D"(d), "+S"(s), "+c"(n)
                 :
                 : "memory", "cc");
    return target;
}

void* memset(void* target, int value, size_t n) {
    void* d = target;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return target;
}

}
