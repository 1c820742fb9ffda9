/* Imports a function the simulated system does not have: the load goes on,
   and the program ends at the first call. */
#include <stdio.h>

__declspec(dllimport) int __stdcall Nowhere(int value);

int main(void) {
    printf("before the call\n");
    fflush(stdout);
    return Nowhere(1);
}
