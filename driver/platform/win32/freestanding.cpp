// The library links no C run-time, yet the compiler may turn loops and
// structure copies into calls of these two. Plain byte loops suffice: the
// driver's bulk copies move words itself.
#include <cstddef>

extern "C" void* memset(void* destination, int value, size_t bytes) {
    auto* d = static_cast<volatile unsigned char*>(destination);
    for (size_t i = 0; i < bytes; ++i) d[i] = static_cast<unsigned char>(value);
    return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t bytes) {
    auto* d = static_cast<volatile unsigned char*>(destination);
    auto* s = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < bytes; ++i) d[i] = s[i];
    return destination;
}
