/* For the benchmarks: N calls of a tiny function, into the host
   (GetCurrentProcessId, "host") or into the program itself ("guest"). */
#include <stdlib.h>
#include <string.h>
#include <windows.h>

__attribute__((noinline)) DWORD WINAPI Own(void) {
    __asm__ volatile("");
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int n = atoi(argv[1]);
    DWORD (WINAPI* volatile call)(void) = strcmp(argv[2], "host") == 0 ? GetCurrentProcessId : Own;
    DWORD sum = 0;
    for (int i = 0; i < n; ++i) sum += call();
    return sum != 0 ? 0 : 1;
}
