/* Waits for a time that never comes: the run's time limit ends it. */
#include <windows.h>

int main(void) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 0xFFFFFFF0u) {
    }
    return 0;
}
