/* A window with a timer and the keyboard: it counts timer ticks, prints every
   key it is told of with the time it came, and closes itself after the tenth
   tick or on Escape. */
#include <stdio.h>
#include <windows.h>

/* Opens a borderless window the size of the screen, starts a 100 ms timer on it, and runs a
   message loop that hands each message to WindowProc. WindowProc counts ticks, prints key presses
   with milliseconds since start, and destroys the window on the tenth tick or on Escape.
   WM_DESTROY stops the timer and posts the tick count as the quit code, which ends the loop and
   becomes the exit code. */
#define TIMER_ID 7

static int ticks;
static DWORD started;

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            printf("created: %s\n", ((CREATESTRUCTA*)lParam)->lpszName);
            return 0;
        case WM_TIMER:
            ++ticks;
            printf("timer %u: tick %d at %lu ms\n", (unsigned)wParam, ticks, GetTickCount() - started);
            if (ticks == 10) DestroyWindow(window);
            return 0;
        case WM_KEYDOWN:
            printf("key down 0x%02X at %lu ms\n", (unsigned)wParam, GetTickCount() - started);
            if (wParam == VK_ESCAPE) DestroyWindow(window);
            return 0;
        case WM_KEYUP:
            printf("key up 0x%02X\n", (unsigned)wParam);
            return 0;
        case WM_DESTROY:
            KillTimer(window, TIMER_ID);
            /* After the tenth tick the program exits with 10; when Escape closed it first, it
               exits with the smaller count. */
            PostQuitMessage(ticks);
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)previous;
    (void)commandLine;
    /* Set before the window is made, so the printed times include window creation. */
    started = GetTickCount();
    WNDCLASSA type = {0};
    type.lpfnWndProc = WindowProc;
    type.hInstance = instance;
    type.hCursor = LoadCursor(NULL, IDC_ARROW);
    type.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    type.lpszClassName = "OrvoKeys";
    if (!RegisterClassA(&type)) return 100;
    HWND window = CreateWindowExA(0, "OrvoKeys", "keys", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                  GetSystemMetrics(SM_CYSCREEN), NULL, NULL, instance, NULL);
    if (window == NULL) return 101;
    ShowWindow(window, show);
    UpdateWindow(window);
    printf("screen %dx%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    SetTimer(window, TIMER_ID, 100, NULL);
    MSG message;
    /* GetMessageA returns 0 on WM_QUIT and -1 on error, and either ends the loop. */
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        /* Key presses also yield WM_CHAR messages, which WindowProc passes on to DefWindowProcA. */
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    printf("quit with %d after %lu ms\n", (int)message.wParam, timeGetTime() - started);
    return (int)message.wParam;
}
