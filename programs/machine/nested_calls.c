/* Calls that nest: SendMessageA runs the window procedure, which sends
   another message, down to a depth; a depth of zero in the arguments makes
   that depth fault instead: it reads address 16, which nothing maps. A
   second argument sets the depth (5 unless given). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#define WM_DEEPER (WM_USER + 1)

static int faultAt = -1;

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEEPER) {
        int depth = (int)wParam;
        if (depth == faultAt) {
            volatile int* nowhere = (volatile int*)(uintptr_t)lParam;
            return *nowhere;
        }
        if (depth == 0) return 1;
        return 1 + SendMessageA(window, WM_DEEPER, depth - 1, lParam);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int main(int argc, char** argv) {
    if (argc > 1) faultAt = atoi(argv[1]);
    int depth = argc > 2 ? atoi(argv[2]) : 5;
    WNDCLASSA type = {0};
    type.lpfnWndProc = WindowProc;
    type.hInstance = GetModuleHandleA(NULL);
    type.lpszClassName = "Nested";
    RegisterClassA(&type);
    HWND window = CreateWindowExA(0, "Nested", "nested", WS_POPUP, 0, 0, 10, 10, NULL, NULL, type.hInstance, NULL);
    LRESULT reached = SendMessageA(window, WM_DEEPER, depth, 16);
    printf("depth %ld\n", (long)reached);
    return (int)reached;
}
